/* The public interface of libqzdochandler, the office-document handler a host PDF library loads. */
#ifndef QZDOCHANDLER_QZDOCHANDLER_H
#define QZDOCHANDLER_QZDOCHANDLER_H

#include "qzdochandler/version.h"

#endif
