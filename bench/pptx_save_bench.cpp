// A presentation of the corpus loaded and saved unedited as a package through the library API, beside the
// office suite's own save of it in the same run (see package_save_road.h).
#include "package_save_road.h"

int main(int argc, char **argv) {
  return package_save::run(
      argc, argv,
      {{"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx"}, "pptx",
       "pptx_save", false, 3});
}
