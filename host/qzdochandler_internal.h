// The handler record that the host holds, for the handler's own sources and tests.
#pragma once

#include <cstdint>

#include "api/tavelo.h"
#include "qzdochandler/qzdochandler.h"

struct qz_doc_handler {
  ql_document_handler super;  // what the host sees; first, so that the host's pointer is the record's
  TaveloLib *library;
  int32_t mode;
  int32_t pageLimit;
};
