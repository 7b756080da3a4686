// The OpenDocument text of the corpus with the most automatic styles (1,558) loaded editable and saved unedited
// through the library API, beside the office suite's own save of it in the same run (see package_save_road.h).
#include "package_save_road.h"

int main(int argc, char **argv) {
  package_save::Subject subject{{"doc/lo--poi--test-data_document_bug65649.odt"}, "odt", "odt_save", false, 3};
  subject.odtEditing = true;
  return package_save::run(argc, argv, subject);
}
