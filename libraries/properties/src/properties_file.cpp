// The properties file: a UTF-16 INI text read when a set is made and written back with its persistent values.
#include "properties_internal.h"

#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace properties_internal {
namespace {

constexpr char16_t kLf = 0x0A;
constexpr char16_t kCr = 0x0D;
constexpr char16_t kBom = 0xFEFF;

bool isBlank(char16_t u) { return u == 0x09 || u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x20; }

// The room of a line buffer after growth: half as much again (at least the first step), never past the
// longest logical line.
int32_t grownLine(int32_t capacity) {
  uint64_t grown = Pal_grownCapacity(static_cast<uint64_t>(capacity), kLineBufferStep);
  return grown > kMaxLogicalLine ? kMaxLogicalLine : static_cast<int32_t>(grown);
}

// A growable UTF-16 text on the engine heap, always terminated.
class UnitText {
 public:
  UnitText() = default;
  ~UnitText() { Pal_Mem_free(units_); }
  UnitText(const UnitText &) = delete;
  UnitText &operator=(const UnitText &) = delete;

  bool append(char16_t u) {
    if (length_ + 1 >= capacity_) {
      if (capacity_ >= kMaxLogicalLine) return false;
      int32_t grown = grownLine(capacity_);
      auto *p = static_cast<char16_t *>(Pal_Mem_realloc(units_, static_cast<size_t>(grown) * sizeof(char16_t)));
      if (p == nullptr) return false;
      units_ = p;
      capacity_ = grown;
    }
    units_[length_++] = u;
    units_[length_] = 0;
    return true;
  }
  void dropTrailingBlanks() {
    while (length_ > 0 && isBlank(units_[length_ - 1])) units_[--length_] = 0;
  }
  int32_t length() const { return length_; }
  // The text as a new Latin-1 string, or NULL when memory runs out.
  char *toLatin1() const { return Ustring_dupUnicodeToLatin1(length_ == 0 ? u"" : units_); }
  // Hands the text over (NULL when empty).
  char16_t *release() {
    if (length_ == 0) return nullptr;
    char16_t *p = units_;
    units_ = nullptr;
    length_ = capacity_ = 0;
    return p;
  }

 private:
  char16_t *units_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// Section names and keys: runs of blanks become one space, none at either end.
class NameText {
 public:
  bool add(char16_t u) {
    if (isBlank(u)) {
      pendingSpace_ = text_.length() > 0;
      return true;
    }
    if (pendingSpace_ && !text_.append(u' ')) return false;
    pendingSpace_ = false;
    return text_.append(u);
  }
  bool empty() const { return text_.length() == 0; }
  char *toLatin1() const { return text_.toLatin1(); }

 private:
  UnitText text_;
  bool pendingSpace_ = false;
};

// What the cursor meets instead of a unit.
constexpr int32_t kLineEnd = -1;  // an LF that is not a continuation
constexpr int32_t kDataEnd = -2;  // the end of the file or a unit 0
constexpr int32_t kFailed = -3;   // a line too long, or no memory for it

// Reads the file one physical line at a time into the set's line buffer.
class Reader {
 public:
  explicit Reader(Pal_Properties *set) : set_(set) {}

  // Decides the byte order from the first two bytes. A mark is skipped; without one, the first unit, which
  // in any usable file is an ASCII character, shows the order by its zero byte, and is read as text.
  void start() {
    uint8_t b[2];
    if (Pal_fread(b, 1, 2, set_->file) != 2) {
      finished_ = true;
      return;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) {
      set_->bigEndian = 1;
    } else if (b[0] == 0xFF && b[1] == 0xFE) {
      set_->bigEndian = 0;
    } else {
      set_->bigEndian = (b[0] == 0 || b[1] != 0) ? 1 : 0;
      pending_ = set_->bigEndian ? static_cast<char16_t>(b[0] << 8 | b[1]) : static_cast<char16_t>(b[1] << 8 | b[0]);
      hasPending_ = true;
    }
  }

  // Loads the next physical line; false when there is none or it cannot be held.
  bool nextLine() {
    if (finished_) return false;
    length_ = 0;
    pos_ = 0;
    endedByLf_ = false;
    for (;;) {
      int32_t u = readUnit();
      if (u <= 0) {
        finished_ = true;
        break;
      }
      if (u == kLf) {
        endedByLf_ = true;
        break;
      }
      if (!store(static_cast<char16_t>(u))) {
        finished_ = true;
        failed_ = true;
        return false;
      }
    }
    continuation_ = -1;
    if (endedByLf_) {
      int32_t last = length_ - 1;
      while (last >= 0 && isBlank(set_->lineBuffer[last])) --last;
      if (last >= 0 && set_->lineBuffer[last] == u'-') continuation_ = last;
    }
    return true;
  }

  // The unit at the cursor inside the physical line, without joining; kLineEnd or kDataEnd past its end.
  int32_t raw() const {
    if (pos_ < length_) return set_->lineBuffer[pos_];
    return endedByLf_ ? kLineEnd : kDataEnd;
  }
  bool atContinuation() const { return pos_ == continuation_; }
  void advance() { ++pos_; }

  // The unit at the cursor, going on with the next line where this one is continued.
  // The "-" itself is dropped; blanks after it stay, like the next line's leading ones.
  int32_t joined() {
    for (;;) {
      if (pos_ == continuation_) {
        ++pos_;
      } else if (pos_ >= length_ && continuation_ >= 0) {
        if (!nextLine()) return failed_ ? kFailed : kDataEnd;
      } else {
        return raw();
      }
    }
  }

  bool lastLine() const { return finished_; }

 private:
  // One unit in the file's order; 0 or less at the end.
  int32_t readUnit() {
    if (hasPending_) {
      hasPending_ = false;
      return pending_;
    }
    uint8_t b[2];
    if (Pal_fread(b, 1, 2, set_->file) != 2) return 0;
    return set_->bigEndian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
  }

  bool store(char16_t u) {
    if (length_ >= set_->lineBufferCapacity) {
      if (set_->lineBufferCapacity >= kMaxLogicalLine) return false;
      int32_t grown = grownLine(set_->lineBufferCapacity);
      auto *p =
          static_cast<char16_t *>(Pal_Mem_realloc(set_->lineBuffer, static_cast<size_t>(grown) * sizeof(char16_t)));
      if (p == nullptr) return false;
      set_->lineBuffer = p;
      set_->lineBufferCapacity = grown;
    }
    set_->lineBuffer[length_++] = u;
    return true;
  }

  Pal_Properties *set_;
  int32_t length_ = 0;
  int32_t pos_ = 0;
  int32_t continuation_ = -1;  // index of the "-" that joins this line to the next, or -1
  bool endedByLf_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool hasPending_ = false;
  char16_t pending_ = 0;
};

enum class Step { kGoOn, kStop };

// "[" has been read: the header up to "]", and the rest of the line is ignored.
Step readSection(Pal_Properties *set, Reader &reader) {
  NameText name;
  for (;;) {
    int32_t u = reader.joined();
    if (u < 0) return Step::kStop;  // a line end inside the header, or the end of the file: header dropped
    reader.advance();
    if (u == u']') break;
    if (!name.add(static_cast<char16_t>(u))) return Step::kStop;
  }
  if (name.empty()) return Step::kStop;
  pal::MemPtr<char> latin1(name.toLatin1());
  if (!latin1) return Step::kStop;
  properties_map *keys = nullptr;
  if (properties_map_initialise(nullptr, &keys, kPropertiesKey8Bit) != 0) return Step::kStop;
  auto *entry = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
  if (entry == nullptr) {
    properties_map_finalise(keys);
    return Step::kStop;
  }
  entry->name = latin1.release();
  entry->value = keys;
  entry->persistent = 1;
  entry->isSection = 1;
  // A repeated header replaces the earlier section with its keys.
  if (properties_map_add(set->sections, entry) != 0) {
    Pal_Mem_free(entry->name);
    properties_map_finalise(keys);
    Pal_Mem_free(entry);
    return Step::kStop;
  }
  set->currentSection = keys;
  return Step::kGoOn;
}

// A key line starting at the cursor: the key up to "=", then the value to the end of the line.
Step readKey(Pal_Properties *set, Reader &reader) {
  NameText key;
  for (;;) {
    int32_t u = reader.joined();
    if (u == kFailed) return Step::kStop;
    if (u < 0) return Step::kGoOn;  // no "=": the line is dropped
    reader.advance();
    if (u == u'=') break;
    if (!key.add(static_cast<char16_t>(u))) return Step::kStop;
  }
  if (key.empty() || set->currentSection == nullptr) return Step::kStop;
  // Blanks after "=" are skipped within this line; after a join the next line's blanks belong to the value.
  while (!reader.atContinuation() && reader.raw() >= 0 && isBlank(static_cast<char16_t>(reader.raw())))
    reader.advance();
  UnitText value;
  for (;;) {
    int32_t u = reader.joined();
    if (u == kFailed) return Step::kStop;
    if (u < 0) break;
    reader.advance();
    if (u == kCr) continue;
    if (!value.append(static_cast<char16_t>(u))) return Step::kStop;
  }
  value.dropTrailingBlanks();
  char *name = key.toLatin1();
  if (name == nullptr) return Step::kStop;
  return addKey(set->currentSection, name, value.release(), 1) ? Step::kGoOn : Step::kStop;
}

void parse(Pal_Properties *set, Reader &reader) {
  while (reader.nextLine()) {
    Step step = Step::kGoOn;
    for (;;) {
      int32_t u = reader.raw();
      if (u >= 0 && (u == u'\\' || isBlank(static_cast<char16_t>(u)))) {
        reader.advance();
        continue;
      }
      if (u < 0 || u == u'#' || u == u';') break;  // an empty line or a comment
      if (u == u'[') {
        reader.advance();
        step = readSection(set, reader);
      } else {
        step = readKey(set, reader);
      }
      break;
    }
    if (step == Step::kStop || reader.lastLine()) break;
  }
}

// Buffers units in the machine's byte order and writes them out in blocks.
class Writer {
 public:
  explicit Writer(FILE *file) : file_(file) {}
  void put(char16_t u) {
    if (count_ == kBlock) flush();
    block_[count_++] = u;
  }
  void putLatin1(const char *s) {
    for (; *s != 0; ++s) put(static_cast<unsigned char>(*s));
  }
  void putUnits(const char16_t *s) {
    if (s == nullptr) return;
    for (; *s != 0; ++s) put(*s);
  }
  bool flush() {
    if (count_ > 0 && ok_ && Pal_fwrite(block_, sizeof(char16_t), count_, file_) != count_) ok_ = false;
    count_ = 0;
    return ok_;
  }

 private:
  static constexpr size_t kBlock = 512;
  FILE *file_;
  char16_t block_[kBlock];
  size_t count_ = 0;
  bool ok_ = true;
};

// Opens a file of our own beside the old one: "x" refuses any name that exists, a link included, so the
// write can never land in another file. A name left over from an interrupted write is cleared once.
FILE *openNewFile(const char *path) {
  FILE *file = Pal_fopen(path, "wbx");
  if (file == nullptr) {
    Pal_remove(path);
    file = Pal_fopen(path, "wbx");
  }
  return file;
}

long writeSections(Pal_Properties *set, Writer &out) {
  Pal_PropertiesEntry *section = nullptr;
  for (;;) {
    if (properties_map_get_next(set->sections, section, &section) != 0) return properties_err::kBadArgument;
    if (section == nullptr) return 0;
    if (!section->persistent) continue;
    out.put(u'[');
    out.putLatin1(static_cast<const char *>(section->name));
    out.put(u']');
    out.put(kLf);
    auto *keys = static_cast<properties_map *>(section->value);
    Pal_PropertiesEntry *key = nullptr;
    for (;;) {
      if (properties_map_get_next(keys, key, &key) != 0) return properties_err::kBadArgument;
      if (key == nullptr) break;
      if (!key->persistent) continue;
      out.putLatin1(static_cast<const char *>(key->name));
      out.put(u'=');
      out.putUnits(static_cast<const char16_t *>(key->value));
      out.put(kLf);
    }
  }
}

// Opens the properties file only when it is a regular file: a FIFO or device of that name must not
// block or feed start-up, so the open never waits and anything else is treated as absent.
FILE *openRegularForReading(const char *path) {
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

void readPropertiesFile(Pal_Properties *set) {
  set->file = openRegularForReading(set->name);
  if (set->file == nullptr) return;
  set->loaded = 1;
  set->lineBuffer = static_cast<char16_t *>(Pal_Mem_malloc(kLineBufferStep * sizeof(char16_t)));
  if (set->lineBuffer != nullptr) {
    set->lineBufferCapacity = kLineBufferStep;
    Reader reader(set);
    reader.start();
    parse(set, reader);
  }
  Pal_fclose(set->file);
  set->file = nullptr;
  Pal_Mem_free(set->lineBuffer);
  set->lineBuffer = nullptr;
  set->lineBufferCapacity = 0;
  set->currentSection = nullptr;
}

long writeOutPropertiesIfNecessary(Pal_Properties *set) {
  if (set->sections == nullptr || !set->dirty) return 0;
  if (set->name == nullptr || set->name[0] == 0) return properties_err::kNoName;
  pal::MemPtr<char> newPath(Ustring_strconcat(set->name, kNewFileSuffix, static_cast<const char *>(nullptr)));
  if (!newPath) return properties_err::kNoMemory;
  FILE *file = openNewFile(newPath.get());
  if (file == nullptr) return properties_err::kCannotOpen;
  long err;
  {
    Writer out(file);
    out.put(kBom);
    err = writeSections(set, out);
    if (err == 0 && !out.flush()) err = properties_err::kWriteFailed;
  }
  if (err == 0 && (Pal_fflush(file) != 0 || Pal_ferror(file) != 0)) err = properties_err::kWriteFailed;
  if (Pal_fclose(file) != 0 && err == 0) err = properties_err::kWriteFailed;
  if (err == 0 && Pal_rename(newPath.get(), set->name) != 0) err = properties_err::kRenameFailed;
  if (err != 0) {
    Pal_remove(newPath.get());
    return err;
  }
  set->dirty = 0;
  return 0;
}

}  // namespace properties_internal
