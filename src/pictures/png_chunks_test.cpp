#include "pictures/png_chunks.h"
#include "pictures/picture_test_support.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using picture_tests::be32;

// A chunk with a declared length of its own choosing and a CRC nobody checks here.
std::string chunk(const std::string& type, const std::string& data, std::uint32_t declared) {
  return be32(declared) + type + data + std::string(4, '\0');
}
std::string chunk(const std::string& type, const std::string& data) {
  return chunk(type, data, static_cast<std::uint32_t>(data.size()));
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
const std::string kHeader = chunk("IHDR", std::string(13, '\1'));

TEST(PngChunkRefusal, RefusesOnlyAChunkLongerThanWhatFollowsIt) {
  const struct {
    const char* name;
    std::string bytes;
    std::string refusal;  // empty: none
  } cases[] = {
      {"whole file", kSignature + kHeader + chunk("tEXt", "abc") + chunk("IDAT", "xyz") + chunk("IEND", ""), ""},
      {"signature only", kSignature, ""},
      {"chunk header cut", kSignature + kHeader + std::string("\0\0", 2), ""},
      // The last chunk's data present but its CRC cut: left to the loader.
      {"crc cut", kSignature + kHeader + chunk("IDAT", "xyz").substr(0, 11), ""},
      {"text declaring 2 GiB", kSignature + kHeader + chunk("tEXt", "abc", 0x7ffffff0),
       "PNG chunk tEXt declares 2147483632 bytes, more than the 7 left in the file"},
      {"data one byte short", kSignature + kHeader + chunk("zTXt", "abc", 4).substr(0, 11),
       "PNG chunk zTXt declares 4 bytes, more than the 3 left in the file"},
      {"largest length", kSignature + chunk("iCCP", "", 0xffffffff),
       "PNG chunk iCCP declares 4294967295 bytes, more than the 4 left in the file"},
      {"type not letters", kSignature + chunk(std::string("a\0\xff", 3) + "Z", "", 9),
       "PNG chunk a??Z declares 9 bytes, more than the 4 left in the file"},
      // Whatever follows the end is never handed to a chunk reader.
      {"after IEND", kSignature + kHeader + chunk("IEND", "") + chunk("tEXt", "", 0x7ffffff0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(png_chunk_refusal(c.bytes).value_or(""), c.refusal) << c.name;
}

}  // namespace
}  // namespace tarvelo
