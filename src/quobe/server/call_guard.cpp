/*
 * Runs one request's handler and turns whatever it throws into error text. The catch-all passes
 * the exception to FaultText, which rethrows it to learn its type, and adds the stack as text; the
 * same text is logged and returned.
 */
#include "quobe/server/call_guard.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <memory>

namespace norq::quobe::server {

namespace {

// The text of the fault, as Go's %v prints a panic value.
std::string FaultText(std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown fault";
    int status = 0;
    // The demangled name is allocated with malloc, hence free. A thrown int has the raw name "i"
    // and comes out as "int"; if demangling fails the raw name is used.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : type->name();
  }
}

}  // namespace

std::string CurrentStackTrace(std::size_t max_bytes) {
  void* frames[128];
  int n = backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 0; i < n && symbols; ++i) {
    std::string line = symbols.get()[i];
    // Only whole lines go in, the 1 being the newline: with max_bytes 10, two lines of 4
    // characters fit and a third ends the loop.
    if (out.size() + line.size() + 1 > max_bytes) break;
    out += line;
    out += '\n';
  }
  return out;
}

GuardedResult CallHandlerWithRecover(const transport::LoggerFunc& log, const HandlerFunc& handler,
                                     const std::string& client_addr, const std::string& server_addr,
                                     const transport::Value& request) {
  try {
    return GuardedResult{handler(client_addr, request), ""};
  } catch (...) {
    std::string text =
        fmt::format("Panic occured: {}\nStack trace: {}", FaultText(std::current_exception()),
                    CurrentStackTrace(kPanicStackBufferSize));
    log(fmt::format("quobe.Server: [{}]->[{}]. {}", client_addr, server_addr, text));
    return GuardedResult{transport::Value(), std::move(text)};
  }
}

}  // namespace norq::quobe::server
