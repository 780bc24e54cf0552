/*
 * Turns the two AWS INI files into maps and picks one profile or sso-session out of them. Each
 * load finds its files through the environment, reads them whole and parses them afresh, so
 * nothing is kept between calls. Loading a profile layers the credentials file over the config
 * file, while loading a session looks in the config file alone.
 */
#include "cloud/aws/shared_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/ascii.h"
#include "base/env.h"

namespace norq::cloud::aws {

namespace {

// The blanks around the names, keys and values of an INI line.
constexpr std::string_view kIniBlanks = " \t\r";

std::string TrimIniBlanks(std::string_view s) {
  return std::string(base::TrimASCII(s, kIniBlanks));
}

// A set variable replaces the whole path, not just the directory. With neither it nor HOME set the
// result is empty, which ReadAll turns into empty text.
std::string HomeFile(const char* env, const char* rel) {
  std::string path = base::Getenv(env);
  if (!path.empty()) return path;
  std::string home = base::Getenv("HOME");
  return home.empty() ? "" : home + "/.aws/" + rel;
}

std::string ReadAll(const std::string& path) {
  if (path.empty()) return "";
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

// A missing key and an empty value both give "". The lookup is exact, so key must be lower-case,
// as ParseINI stores it.
std::string SharedProfile::Get(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? "" : it->second;
}

std::string DefaultProfileName() {
  std::string p = base::Getenv("AWS_PROFILE");
  return p.empty() ? "default" : p;
}

std::map<std::string, std::map<std::string, std::string>> ParseINI(const std::string& text) {
  std::map<std::string, std::map<std::string, std::string>> out;
  std::istringstream in(text);
  std::string line;
  std::string section;
  bool in_section = false;
  while (std::getline(in, line)) {
    std::string t = TrimIniBlanks(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // First and last character differ, so t has at least two of them and size() - 2 cannot wrap.
    if (t.front() == '[' && t.back() == ']') {
      section = TrimIniBlanks(t.substr(1, t.size() - 2));
      in_section = true;
      // Creates the entry even when no keys follow, so an empty section still counts as found; a
      // repeated section adds to the first.
      out[section];
      continue;
    }
    // The first "=" splits the line, so "Region = a=b" is stored as "region" with the value "a=b".
    size_t eq = t.find('=');
    if (!in_section || eq == std::string::npos) continue;
    out[section][base::ToLowerASCII(TrimIniBlanks(t.substr(0, eq)))] =
        TrimIniBlanks(t.substr(eq + 1));
  }
  return out;
}

base::Error LoadSharedProfile(const std::string& name, SharedProfile* out, bool* found) {
  *out = SharedProfile{name, {}};
  *found = false;
  auto config = ParseINI(ReadAll(HomeFile("AWS_CONFIG_FILE", "config")));
  auto creds = ParseINI(ReadAll(HomeFile("AWS_SHARED_CREDENTIALS_FILE", "credentials")));
  // The config file names sections "profile <name>", except "default".
  for (const std::string& section : {"profile " + name, name}) {
    if (section == name && name != "default") continue;
    if (auto it = config.find(section); it != config.end()) {
      *found = true;
      for (const auto& [k, v] : it->second) out->values[k] = v;
    }
  }
  // Runs after the config file because each assignment replaces the value already stored under
  // that key.
  if (auto it = creds.find(name); it != creds.end()) {
    *found = true;
    for (const auto& [k, v] : it->second) out->values[k] = v;
  }
  return base::Error();
}

base::Error LoadSSOSession(const std::string& name, std::map<std::string, std::string>* out,
                           bool* found) {
  auto config = ParseINI(ReadAll(HomeFile("AWS_CONFIG_FILE", "config")));
  auto it = config.find("sso-session " + name);
  *found = it != config.end();
  *out = *found ? it->second : std::map<std::string, std::string>{};
  return base::Error();
}

}  // namespace norq::cloud::aws
