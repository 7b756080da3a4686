// Two PPT presentations of the corpus loaded and saved unedited as PPT files through the library API (every slide
// rebuilt from the model, the picture store copied), beside the office suite's own save of them in the same run
// (see package_save_road.h).
#include "package_save_road.h"

int main(int argc, char **argv) {
  package_save::Subject subject{
      {"slides/poi--test-data_slideshow_42474-2.ppt", "slides/poi--test-data_slideshow_37625.ppt"},
      "ppt", "ppt_save", false, 3};
  return package_save::run(argc, argv, subject);
}
