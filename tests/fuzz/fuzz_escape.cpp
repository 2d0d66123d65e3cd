// The percent-encoder of the client on arbitrary bytes: the result is what
// curl_easy_escape writes, holds only unreserved characters and %XX escapes,
// and decodes back to the input byte for byte.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Constructing the client does no I/O.
  static pingwell::SlackClient client("xoxb-fuzz-token", true);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string encoded = client.escape(text);
  struct CurlFree {
    void operator()(char* p) const noexcept { curl_free(p); }
  };
  const std::unique_ptr<char, CurlFree> libcurls(
      curl_easy_escape(client.session.handle.get(), text.data(), static_cast<int>(text.size())));
  FUZZ_CHECK(libcurls && encoded == libcurls.get());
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
