// The attribute bytes of a job header and a page start, decoded item by item for people.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qumoc {

struct AttributeItem {
  std::string name;         // the item's letters ("m", "SW"), or "block" for the page's fixed block
  std::string description;  // its values in words
};

struct AttributeDecoding {
  std::vector<AttributeItem> items;
  // What could not be read; decoding stops at the first problem.
  std::vector<std::string> problems;
};

// The job header's items: m, s, p, w, u, U, SW, T, R, r, d.
AttributeDecoding decode_job_attributes(std::span<const std::uint8_t> bytes);
// The page start's fixed block (10, 14 or 18 bytes, by its area code) and the items c, o, d, T.
AttributeDecoding decode_page_attributes(std::span<const std::uint8_t> bytes);

// One line per item and per problem, each started with the given indent.
std::string render_attributes(const AttributeDecoding& decoding, const std::string& indent);

}  // namespace qumoc
