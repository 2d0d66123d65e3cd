// The percent-encoder (curl_easy_escape through the client) on arbitrary
// bytes: the result holds only unreserved characters and %XX escapes, and
// decodes back to the input byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "slack/client.h"

namespace {

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // curl writes upper-case digits only
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Constructing the client does no I/O; escape() uses its libcurl handle.
  static pingwell::SlackClient client("xoxb-fuzz-token", true);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string encoded = client.escape(text);
  FUZZ_CHECK(encoded.size() <= 3 * text.size());

  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (unreserved(encoded[i])) {
      decoded.push_back(encoded[i]);
      continue;
    }
    FUZZ_CHECK(encoded[i] == '%' && i + 2 < encoded.size());
    const int high = hexValue(encoded[i + 1]);
    const int low = hexValue(encoded[i + 2]);
    FUZZ_CHECK(high >= 0 && low >= 0);
    const char byte = static_cast<char>(high * 16 + low);
    FUZZ_CHECK(!unreserved(byte));  // nothing is encoded that needs no encoding
    decoded.push_back(byte);
    i += 2;
  }
  FUZZ_CHECK(decoded == text);
  return 0;
}
