// The shared AWS configuration files: ~/.aws/credentials and ~/.aws/config
// (or the files AWS_SHARED_CREDENTIALS_FILE and AWS_CONFIG_FILE name), read
// as INI sections, and the one profile asked for.
//
// Thread-safety: pure functions over the files and the environment.
#pragma once

#include <map>
#include <string>

#include "base/error.h"

namespace norq::cloud::aws {

// One profile's settings, merged from both files (the credentials file
// wins), keys lower-cased.
struct SharedProfile {
  std::string name;
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key) const;
};

// The profile to use when none is given: AWS_PROFILE, else "default".
std::string DefaultProfileName();

// Loads the profile; *found tells whether either file has it. A file that
// cannot be read counts as empty, as the SDKs treat a missing file.
base::Error LoadSharedProfile(const std::string& name, SharedProfile* out, bool* found);

// The "[sso-session <name>]" section of the config file; *found tells
// whether it exists.
base::Error LoadSSOSession(const std::string& name, std::map<std::string, std::string>* out,
                           bool* found);

// INI sections of text: section name to key/value pairs (keys lower-cased,
// values trimmed); comments start with "#" or ";".
std::map<std::string, std::map<std::string, std::string>> ParseINI(const std::string& text);

}  // namespace norq::cloud::aws
