// The "file" store: each key is a file path relative to one absolute base
// directory, and the secret is the file's text without its trailing line
// ends.
//
// Keys never leave the base directory: absolute keys and keys that climb out
// with ".." are refused before the file system is touched, a symbolic link
// that leads outside is refused after resolution, and the file is then
// opened beneath the resolved base without following any link, so a link
// swapped in between the check and the read cannot redirect it.
//
// Thread-safety: the provider holds no mutable state; Get may run from any
// number of threads.
#pragma once

#include "kv/provider.h"
#include "reflect/reflect.h"

namespace norq::kv::providers {

extern const base::Error ErrBasePathRequired;     // "file: base_path required"
extern const base::Error ErrBasePathNotAbsolute;  // "file: base_path must be an absolute path"
extern const base::Error ErrAbsoluteRejected;     // "file: absolute path rejected"
extern const base::Error ErrTraversal;            // "file: path traversal detected"
extern const base::Error ErrSymlinkEscape;        // "file: symlink escapes base_path"
extern const base::Error ErrFileEmptyKey;         // "file: key must not be empty"

struct FileConfig {
  std::string BasePath;  // absolute
};
NORQ_RECORD(FileConfig, "file", (BasePath, R"(json:"base_path")"));

// The factory of "file" stores. Empty settings, or an empty "base_path",
// give a store whose every Get fails with ErrBasePathRequired; a relative
// base path fails the factory.
ProviderFactory NewFileFactory();

}  // namespace norq::kv::providers
