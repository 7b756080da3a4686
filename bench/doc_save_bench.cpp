// The five largest DOC files of the corpus that the engine saves, each loaded and saved unedited as DOC through
// the library API, beside the office suite's own save of them in the same run (see package_save_road.h).
#include "package_save_road.h"

int main(int argc, char **argv) {
  package_save::Subject subject{{}, "doc", "doc_save", false, 3};
  subject.largestIn = "doc";
  subject.largestCount = 5;
  return package_save::run(argc, argv, subject);
}
