// Arbitrary bytes as a CSV file and as stored texts: the rows read the same
// however the bytes come in pieces, every line of the file is counted, and
// a stored text that the export writes comes back through the import as
// the same bytes, or is refused only for a byte a stored text cannot hold;
// where the bytes begin with a line in the writer's form, the row made from
// the line's bytes is the row made from the record read from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/exchange_format.h"
#include "store/writer_form.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

std::vector<vortim::CsvRows::Row> rowsOf(std::string_view bytes, std::size_t piece) {
  vortim::CsvRows rows;
  std::vector<vortim::CsvRows::Row> all;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    rows.feed(bytes.substr(at, piece));
    while (std::optional<vortim::CsvRows::Row> row = rows.next()) all.push_back(std::move(*row));
  }
  rows.finish();
  while (std::optional<vortim::CsvRows::Row> row = rows.next()) all.push_back(std::move(*row));
  return all;
}

bool sameRows(const std::vector<vortim::CsvRows::Row>& a,
              const std::vector<vortim::CsvRows::Row>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].line != b[i].line || a[i].fields != b[i].fields ||
        a[i].fieldCount != b[i].fieldCount || a[i].fault != b[i].fault) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<vortim::CsvRows::Row> whole = rowsOf(bytes, bytes.size() + 1);
  require(sameRows(whole, rowsOf(bytes, 1)));
  require(sameRows(whole, rowsOf(bytes, 7)));
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) ++lines;
  }
  for (std::size_t i = 0; i < whole.size(); ++i) {
    require(whole[i].line >= 1 && whole[i].line <= lines);
    require(i == 0 || whole[i].line > whole[i - 1].line);
    require(whole[i].fieldCount >= whole[i].fields.size());
  }

  // The bytes as a stored text.
  vortim::ImportedText back = vortim::importedText(vortim::exportedText(bytes));
  bool storable =
      bytes.find_first_of(std::string_view("\0\r\n\x1A\"", 5)) == std::string_view::npos;
  require(back.refusal.empty() == storable);
  if (storable) require(back.bytes == bytes);

  std::span<const std::uint8_t> line(data, size);
  if (vortim::WriterFormLine look = vortim::lookAtWriterFormLine(line); look.length > 0) {
    vortim::RecordTexts inLine;
    vortim::textsOfWriterFormLine(line.data(), look, inLine);
    vortim::PersonRecord record{};
    require(vortim::readWriterFormLine(line, record) > 0);
    vortim::RecordTexts ofRecord = vortim::recordTexts(record);
    std::vector<char> a(1024);
    std::vector<char> b(1024);
    for (auto put : {vortim::putCsvRow, vortim::putJsonLine}) {
      vortim::PutRow fromLine = put(inLine, a);
      vortim::PutRow fromRecord = put(ofRecord, b);
      require(std::string_view(a.data(), fromLine.written) ==
              std::string_view(b.data(), fromRecord.written));
    }
  }
  return 0;
}
