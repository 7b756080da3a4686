// The saved drawing-group records of the corpus's PPT files (extracted with the tool beside this library
// into the drawinggroup fuzz seeds) seed a registry and are written back byte for byte.
#include <dirent.h>

#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace {

using drawing_test::DrawingTest;

std::vector<std::string> recordFiles() {
  std::vector<std::string> out;
  std::string dir = qz_test::sourceDir() + "/fuzz/corpus/drawinggroup";
  if (DIR *d = opendir(dir.c_str()); d != nullptr) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      // The made seeds are hostile on purpose; the others come from real files.
      if (name[0] != '.' && name.rfind("made-", 0) != 0) out.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return out;
}

using DrawingGroupRecordTest = DrawingTest;

TEST_F(DrawingGroupRecordTest, EverySavedRecordOfTheSlidesIsWrittenBackUnchanged) {
  std::vector<std::string> files = recordFiles();
  ASSERT_FALSE(files.empty());
  for (const std::string &file : files) {
    std::string saved = qz_test::readFile(file);
    Edr_DrawingInfo_destroy(doc_);
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, drawing_test::bytes(saved), saved.size()), 0) << file;
    // The saver writes into a body it holds, which may be of any size: here an empty one.
    std::string empty = drawing_test::record(0, 1, 0, 0, {});
    auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(empty.size()));
    std::memcpy(buffer, empty.data(), empty.size());
    size_t length = empty.size();
    ASSERT_EQ(Edr_Drawing_updateDrawingGroup(doc_, &buffer, &length), 0) << file;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), length), saved) << file;
    Pal_Mem_free(buffer);
  }
}

}  // namespace
