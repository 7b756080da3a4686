// The corpus's largest word-processing package (a 12.5 MB main part with 21 tables and its pictures) loaded
// and saved unedited through the library API as qzconvert --save does, beside the office suite's own save of
// it in the same run (see package_save_road.h).
#include "package_save_road.h"

int main(int argc, char **argv) {
  return package_save::run(argc, argv, {{"doc/poi--test-data_document_bug65649.docx"}, "docx", "docx_save", true, 1});
}
