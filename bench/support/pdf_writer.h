// A small PDF writer for benchmark input: numbered objects, streams, and the cross-reference
// table and trailer, so that another program (a reference interpreter) can be handed the
// same page content the benchmarks draw through the system. It writes only; it reads nothing.
//
// Objects go to the stream as they are added, so a long document need not be held in memory.
//
// Use:
//   std::ofstream file("out.pdf", std::ios::binary);
//   bench::PdfWriter pdf(file);
//   const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
//   const int content = pdf.add_stream("", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
//   const int page = pdf.reserve();  // objects may be numbered before they are written
//   ...
//   pdf.finish(catalog);
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class PdfWriter {
 public:
  explicit PdfWriter(std::ostream& out) : out_(out) {
    // The comment of four high bytes marks the file as binary for tools that guess.
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  }

  // A new object number, to be written later with put or put_stream.
  int reserve() {
    offsets_.push_back(kUnwritten);
    return static_cast<int>(offsets_.size());
  }

  // Writes object `number` with the dictionary, array or value `body`.
  void put(int number, std::string_view body) {
    begin(number);
    write(body);
    write("\nendobj\n");
  }

  // Writes object `number` as a stream: `dict_entries` go into its dictionary beside /Length.
  void put_stream(int number, std::string_view dict_entries, std::string_view data) {
    begin(number);
    write("<< ");
    write(dict_entries);
    write(" /Length " + std::to_string(data.size()) + " >>\nstream\n");
    write(data);
    write("\nendstream\nendobj\n");
  }

  int add(std::string_view body) {
    const int n = reserve();
    put(n, body);
    return n;
  }

  int add_stream(std::string_view dict_entries, std::string_view data) {
    const int n = reserve();
    put_stream(n, dict_entries, data);
    return n;
  }

  // Ends the file with `catalog` as the document's root. Objects reserved and never written
  // are listed as free, so a reader that follows a reference to one finds null. False when the
  // stream failed.
  bool finish(int catalog) {
    const std::uint64_t xref = size_;
    write("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n");
    write("0000000000 65535 f \n");
    char line[32];
    for (const std::uint64_t offset : offsets_) {
      if (offset == kUnwritten) {
        write("0000000000 00001 f \n");
      } else {
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        write(line);
      }
    }
    write("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + ref(catalog) + " >>\n");
    write("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    out_.flush();
    return static_cast<bool>(out_);
  }

  static std::string ref(int number) { return std::to_string(number) + " 0 R"; }

  // A literal string: parentheses and backslashes escaped, bytes outside printable ASCII as
  // octal escapes.
  static std::string literal(std::string_view text) {
    std::string s = "(";
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '(' || c == ')' || c == '\\') {
        s += '\\';
        s += c;
      } else if (b < 0x20 || b > 0x7E) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%03o", b);
        s += esc;
      } else {
        s += c;
      }
    }
    return s + ")";
  }

  // Bytes coded for /RunLengthDecode: a length byte n then n + 1 bytes as they are (n < 128), or
  // 257 - n then one byte repeated n times; 128 ends the data.
  static std::string run_length(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t run = 1;
      while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i]) ++run;
      if (run >= 2) {
        out += static_cast<char>(257 - run);
        out += bytes[i];
        i += run;
        continue;
      }
      // Literal bytes up to the next pair of equal ones.
      std::size_t n = 1;
      while (i + n < bytes.size() && n < 128 && !(i + n + 1 < bytes.size() && bytes[i + n] == bytes[i + n + 1])) ++n;
      out += static_cast<char>(n - 1);
      out.append(bytes.substr(i, n));
      i += n;
    }
    out += static_cast<char>(128);
    return out;
  }

  // Bytes as a hexadecimal string, <...>.
  static std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s = "<";
    for (const std::uint8_t b : bytes) {
      s += kDigits[b >> 4];
      s += kDigits[b & 15];
    }
    return s + ">";
  }

 private:
  static constexpr std::uint64_t kUnwritten = ~std::uint64_t{0};

  void begin(int number) {
    offsets_.at(static_cast<std::size_t>(number - 1)) = size_;
    write(std::to_string(number) + " 0 obj\n");
  }

  void write(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    size_ += bytes.size();
  }

  std::ostream& out_;
  std::uint64_t size_ = 0;
  std::vector<std::uint64_t> offsets_;  // by object number - 1
};

}  // namespace bench
