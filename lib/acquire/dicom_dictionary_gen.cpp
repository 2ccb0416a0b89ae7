// Build tool: writes DCMTK's default data dictionary as a C++ table, read by
// DCMTK's own parser from the files it loads when nothing else is asked for
// (DCM_DICT_DEFAULT_PATH), so that the table holds exactly what that load
// gives, in the order it keeps. Each file's size and modification time go
// with it, so that the program can tell when the files have changed since.
//
//   dicom_dictionary_gen OUT.inc OUT.d
//
// OUT.d names the files read, for the build to make the table again when
// they change.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/oflog/oflog.h"

namespace {

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

// Every string once, at an offset into one pool (no relocations in the
// program for the table's text).
class Pool {
 public:
  std::uint32_t Add(const char* s) {
    if (s == nullptr) return kNone;
    const auto [at, added] = offsets_.emplace(s, static_cast<std::uint32_t>(text_.size()));
    if (added) {
      text_ += s;
      text_ += '\0';
    }
    return at->second;
  }
  const std::string& text() const { return text_; }
  static constexpr std::uint32_t kNone = 0xffffffffu;

 private:
  std::map<std::string, std::uint32_t> offsets_;
  std::string text_;
};

struct File {
  std::string path;
  long long size = -1;  // -1: absent
  long long mtime_s = 0, mtime_ns = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dicom_dictionary_gen OUT.inc OUT.d\n");
    return 2;
  }
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  // The skeleton alone, then the default files in their order, as DCMTK's
  // own start does when DCMDICTPATH is unset.
  DcmDataDictionary dict(OFFalse, OFFalse);
  std::vector<File> files;
  const std::string paths = DCM_DICT_DEFAULT_PATH;
  for (std::size_t at = 0; at <= paths.size();) {
    std::size_t end = paths.find(ENVIRONMENT_PATH_SEPARATOR, at);
    if (end == std::string::npos) end = paths.size();
    File f;
    f.path = paths.substr(at, end - at);
    at = end + 1;
    if (f.path.empty()) continue;
    struct stat st {};
    if (::stat(f.path.c_str(), &st) == 0) {
      f.size = static_cast<long long>(st.st_size);
      f.mtime_s = static_cast<long long>(st.st_mtim.tv_sec);
      f.mtime_ns = static_cast<long long>(st.st_mtim.tv_nsec);
      if (!dict.loadDictionary(f.path.c_str(), OFFalse)) {
        std::fprintf(stderr, "dicom_dictionary_gen: %s cannot be read\n", f.path.c_str());
        return 1;
      }
    }
    files.push_back(f);
  }
  std::vector<const DcmDictEntry*> entries;
  for (auto i = dict.normalBegin(); i != dict.normalEnd(); ++i) entries.push_back(*i);
  const std::size_t normal = entries.size();
  for (auto i = dict.repeatingBegin(); i != dict.repeatingEnd(); ++i) entries.push_back(*i);

  Pool pool;
  std::string rows;
  char line[256];
  for (const DcmDictEntry* e : entries) {
    const std::uint32_t name = pool.Add(e->getTagName());
    const std::uint32_t version = pool.Add(e->getStandardVersion());
    const std::uint32_t creator = pool.Add(e->getPrivateCreator());
    std::snprintf(line, sizeof line,
                  "    {0x%04x, 0x%04x, 0x%04x, 0x%04x, %d, %d, %d, %d, %d, %uu, %uu, %uu},\n",
                  e->getGroup(), e->getElement(), e->getUpperGroup(), e->getUpperElement(),
                  static_cast<int>(e->getEVR()), e->getVMMin(), e->getVMMax(),
                  static_cast<int>(e->getGroupRangeRestriction()),
                  static_cast<int>(e->getElementRangeRestriction()), name, version, creator);
    rows += line;
  }

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by dicom_dictionary_gen from DCMTK's default dictionary files.\n");
  std::fprintf(out, "constexpr DictionaryFile kDictionaryFiles[] = {\n");
  for (const File& f : files)
    std::fprintf(out, "    {%s, %lld, %lld, %lld},\n", Quoted(f.path).c_str(), f.size, f.mtime_s,
                 f.mtime_ns);
  std::fprintf(out, "};\n");
  std::fprintf(out, "constexpr std::size_t kDictionaryNormalRows = %zu;\n", normal);
  std::fprintf(out, "constexpr DictionaryRow kDictionaryRows[] = {\n%s};\n", rows.c_str());
  // The pool in pieces: one literal a string keeps the lines short.
  std::fprintf(out, "constexpr char kDictionaryText[] =\n");
  const std::string& text = pool.text();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\0', at);
    std::fprintf(out, "    %s \"\\0\"\n", Quoted(text.substr(at, end - at)).c_str());
    at = end + 1;
  }
  std::fprintf(out, "    \"\";\n");
  if (std::fclose(out) != 0) return 1;
  std::FILE* deps = std::fopen(argv[2], "w");
  if (deps == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(deps, "%s:", argv[1]);
  for (const File& f : files)
    if (f.size >= 0) std::fprintf(deps, " %s", f.path.c_str());
  std::fprintf(deps, "\n");
  return std::fclose(deps) == 0 ? 0 : 1;
}
