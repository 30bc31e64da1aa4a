#include "keldor_report/report_forms.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "console/code_page.h"

namespace keldor {
namespace {

// A report's text on its way to its sink, a piece at a time: a report of
// millions of callers never stands whole in memory, in any form.
class ReportOut {
 public:
  explicit ReportOut(const ReportSink& sink) : sink_(sink) {}
  ReportOut& operator+=(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kPiece) flush();
    return *this;
  }
  // Returns false when the sink refused a piece.
  bool finish() {
    flush();
    return taken_;
  }

 private:
  static constexpr size_t kPiece = 1 << 16;
  void flush() {
    if (taken_ && !buffer_.empty()) taken_ = sink_(buffer_);
    buffer_.clear();
  }
  const ReportSink& sink_;
  std::string buffer_;
  bool taken_ = true;
};

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Code page 437 bytes cut to `width` glyphs and padded, in UTF-8.
std::string column(std::string_view bytes, size_t width) {
  std::string cut(bytes.substr(0, width));
  std::string shown = utf8_from_cp437(cut);
  if (cut.size() < width) shown.append(width - cut.size(), ' ');
  return shown;
}

std::string right(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text
                             : text;
}

// Appends `text` as one CSV cell.
void append_csv_field(std::string& out, std::string_view text) {
  // A spreadsheet runs a cell that starts like this as a formula
  // (HYPERLINK, DDE): caller text is made plain text.
  const bool formula =
      !text.empty() &&
      std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (plain) {
    if (formula) out.push_back('\'');
    out.append(text);
    return;
  }
  out.push_back('"');
  if (formula) out.push_back('\'');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string html_text(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The spread of the last ratios: how many callers' last figure falls in
// each band, and how many had no uploads on their last call.
struct Spread {
  const char* label;
  float below;  // the band ends below this figure
  long callers = 0;
};

// Says how many calls are credited to no caller, when any are.
std::string ambiguous_words(const LogReport& report) {
  if (report.ambiguous_calls == 0) return "";
  return ", " + std::to_string(report.ambiguous_calls) +
         (report.ambiguous_calls == 1 ? " call" : " calls") +
         " credited to no caller (\",  From: \" twice in the name line)";
}

std::vector<Spread> spread_of(const LogReport& report) {
  std::vector<Spread> bands = {
      {"0", 1},
      {"1-4", 5},
      {"5-9", 10},
      {"10-19", 20},
      {"20-49", 50},
      {"50-99", 100},
      {"100+", std::numeric_limits<float>::infinity()}};
  for (const CallerLine& caller : report.callers) {
    for (Spread& band : bands) {
      if (caller.last_ratio_value < band.below) {
        ++band.callers;
        break;
      }
    }
  }
  return bands;
}

}  // namespace

bool write_report_text(const LogReport& report, std::string_view source,
                       const ReportSink& sink) {
  ReportOut out(sink);
  out += "Transfer log " + std::string(source) + ": " +
         std::to_string(report.callers.size()) + " callers, " +
         std::to_string(report.calls) + " calls";
  if (report.skipped_lines > 0) {
    out += ", " + std::to_string(report.skipped_lines) +
           (report.skipped_lines == 1 ? " line" : " lines") + " skipped (";
    for (size_t i = 0; i < report.first_skipped.size(); ++i) {
      out +=
          (i == 0 ? "line " : ", ") + std::to_string(report.first_skipped[i]);
    }
    if (report.skipped_lines > static_cast<long>(report.first_skipped.size())) {
      out += ", ...";
    }
    out += ")";
  }
  out += ambiguous_words(report);
  out += "\n\n";
  out += padded("Caller", 24) + padded("From", 20) + right("Calls", 6) + "  " +
         padded("First", 11) + padded("Last", 11) + padded("Last", 10) +
         padded("Worst", 10) + "Up\n";
  for (const CallerLine& caller : report.callers) {
    out += column(caller.name(), 23) + " " + column(caller.location(), 19) +
           " " + right(std::to_string(caller.calls), 6) + "  " +
           padded(caller.first_day.text(), 11) +
           padded(caller.last_day.text(), 11) +
           padded(std::string(caller.last_ratio()), 10) +
           padded(std::string(caller.worst_ratio()), 10) +
           (caller.last_had_uploads ? "1:" : "0:") + "\n";
  }
  if (!report.last_days.empty()) {
    out += "\nCalls per day, the 30 days to " +
           report.last_days.back().day.text() + "\n";
    long most = 1;
    for (const DayCount& day : report.last_days)
      most = std::max(most, day.calls);
    for (const DayCount& day : report.last_days) {
      long width = (day.calls * 40 + most - 1) / most;
      std::string bar;
      for (long i = 0; i < width; ++i) bar += "\u2588";
      out += day.day.text().substr(5) + " " + bar +
             (day.calls > 0 ? " " + std::to_string(day.calls) : "") + "\n";
    }
  }
  return out.finish();
}

bool write_report_csv(const LogReport& report, const ReportSink& sink) {
  ReportOut out(sink);
  out +=
      "name,location,calls,first_day,last_day,last_ratio,worst_ratio,"
      "last_had_uploads\r\n";
  // Each row is made in place, in strings kept from row to row: a report
  // may have millions.
  std::string row;
  std::string text;
  for (const CallerLine& caller : report.callers) {
    row.clear();
    for (std::string_view bytes : {caller.name(), caller.location()}) {
      text.clear();
      append_utf8_from_cp437(text, bytes);
      append_csv_field(row, text);
      row.push_back(',');
    }
    row += std::to_string(caller.calls);
    row.push_back(',');
    row += caller.first_day.text();
    row.push_back(',');
    row += caller.last_day.text();
    row.push_back(',');
    append_csv_field(row, caller.last_ratio());
    row.push_back(',');
    append_csv_field(row, caller.worst_ratio());
    row += caller.last_had_uploads ? ",true\r\n" : ",false\r\n";
    out += row;
  }
  return out.finish();
}

bool write_report_json(const LogReport& report, std::string_view source,
                       const ReportSink& sink) {
  ReportOut out(sink);
  out += "{\"log\": " + json_string(source) +
         ", \"calls\": " + std::to_string(report.calls) +
         ", \"ambiguous_calls\": " + std::to_string(report.ambiguous_calls) +
         ", \"skipped_lines\": " + std::to_string(report.skipped_lines) +
         ", \"first_skipped_lines\": [";
  for (size_t i = 0; i < report.first_skipped.size(); ++i) {
    out += (i == 0 ? "" : ", ") + std::to_string(report.first_skipped[i]);
  }
  out += "], \"callers\": [";
  for (size_t i = 0; i < report.callers.size(); ++i) {
    const CallerLine& caller = report.callers[i];
    out +=
        std::string(i == 0 ? "" : ", ") +
        "\n  {\"name\": " + json_string(utf8_from_cp437(caller.name())) +
        ", \"location\": " + json_string(utf8_from_cp437(caller.location())) +
        ", \"calls\": " + std::to_string(caller.calls) + ", \"first_day\": \"" +
        caller.first_day.text() + "\", \"last_day\": \"" +
        caller.last_day.text() +
        "\", \"last_ratio\": " + json_string(caller.last_ratio()) +
        ", \"worst_ratio\": " + json_string(caller.worst_ratio()) +
        ", \"last_had_uploads\": " +
        (caller.last_had_uploads ? "true" : "false") + "}";
  }
  out += "], \"calls_per_day\": [";
  for (size_t i = 0; i < report.last_days.size(); ++i) {
    out += std::string(i == 0 ? "" : ", ") + "{\"day\": \"" +
           report.last_days[i].day.text() +
           "\", \"calls\": " + std::to_string(report.last_days[i].calls) + "}";
  }
  out += "]}\n";
  return out.finish();
}

bool write_report_html(const LogReport& report, std::string_view source,
                       const ReportSink& sink) {
  ReportOut out(sink);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>KELDOR transfer log</title>\n<style>\n"
      "body{font-family:sans-serif;margin:2em;color:#123;background:#fff}\n"
      "table{border-collapse:collapse;margin-top:1em}\n"
      "th,td{border:1px solid #bbc;padding:.25em .6em;text-align:left}\n"
      "th{background:#1a3d8f;color:#fff}td.n{text-align:right}\n"
      "tr:nth-child(even) td{background:#eef1f8}\n"
      ".charts{display:flex;gap:2em;flex-wrap:wrap}\n"
      "figure{margin:1em 0}figcaption{font-weight:bold;margin-bottom:.3em}\n"
      "</style></head><body>\n<h1>KELDOR transfer log</h1>\n<p>" +
      html_text(source) + ": " + std::to_string(report.callers.size()) +
      " callers, " + std::to_string(report.calls) + " calls";
  if (report.skipped_lines > 0) {
    out += ", " + std::to_string(report.skipped_lines) + " lines skipped";
  }
  out += html_text(ambiguous_words(report));
  out += "</p>\n<div class=\"charts\">\n";
  // Calls per day: one bar a day.
  long most = 1;
  for (const DayCount& day : report.last_days) most = std::max(most, day.calls);
  const int width = 600, height = 220, bottom = 190, top = 20;
  out +=
      "<figure><figcaption>Calls per day, the last 30 days</figcaption>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(width) + "\" height=\"" + std::to_string(height) +
      "\" role=\"img\" aria-label=\"Calls per day\">\n"
      "<line x1=\"30\" y1=\"" +
      std::to_string(bottom) + "\" x2=\"" + std::to_string(width - 10) +
      "\" y2=\"" + std::to_string(bottom) + "\" stroke=\"#123\"/>\n";
  for (size_t i = 0; i < report.last_days.size(); ++i) {
    const DayCount& day = report.last_days[i];
    long bar = day.calls * (bottom - top) / most;
    int x = 34 + static_cast<int>(i) * 18;
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(bottom - bar) + "\" width=\"14\" height=\"" +
           std::to_string(bar) + "\" fill=\"#1a3d8f\"><title>" +
           day.day.text() + ": " + std::to_string(day.calls) +
           " calls</title></rect>\n";
    if (i % 5 == 0 || i + 1 == report.last_days.size()) {
      out += "<text x=\"" + std::to_string(x) + "\" y=\"" +
             std::to_string(bottom + 16) + "\" font-size=\"11\">" +
             day.day.text().substr(5) + "</text>\n";
    }
  }
  out += "<text x=\"2\" y=\"" + std::to_string(top + 4) +
         "\" font-size=\"11\">" + std::to_string(most) +
         "</text>\n</svg></figure>\n";
  // The spread of the last ratios over the callers.
  std::vector<Spread> bands = spread_of(report);
  long widest = 1;
  for (const Spread& band : bands) widest = std::max(widest, band.callers);
  out +=
      "<figure><figcaption>Callers by the ratio of their last "
      "call</figcaption>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"420\" height=\"" +
      std::to_string(30 + 26 * bands.size()) +
      "\" role=\"img\" aria-label=\"Callers by last ratio\">\n";
  for (size_t i = 0; i < bands.size(); ++i) {
    int y = 10 + static_cast<int>(i) * 26;
    long bar = bands[i].callers * 300 / widest;
    out += "<text x=\"0\" y=\"" + std::to_string(y + 15) +
           "\" font-size=\"12\">" + bands[i].label +
           "</text>\n<rect x=\"60\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(bar) + "\" height=\"20\" fill=\"" +
           (i < 2   ? "#2a8f4a"
            : i < 4 ? "#d9a400"
                    : "#c0392b") +
           "\"/>\n<text x=\"" + std::to_string(66 + bar) + "\" y=\"" +
           std::to_string(y + 15) + "\" font-size=\"12\">" +
           std::to_string(bands[i].callers) + "</text>\n";
  }
  out +=
      "</svg></figure>\n</div>\n<table>\n<thead><tr><th>Caller</th><th>From</"
      "th>"
      "<th>Calls</th><th>First</th><th>Last</th><th>Last ratio</th>"
      "<th>Worst ratio</th><th>Uploads last call</th></tr></thead>\n<tbody>\n";
  for (const CallerLine& caller : report.callers) {
    out += "<tr><td>" + html_text(utf8_from_cp437(caller.name())) +
           "</td><td>" + html_text(utf8_from_cp437(caller.location())) +
           "</td><td class=\"n\">" + std::to_string(caller.calls) +
           "</td><td>" + caller.first_day.text() + "</td><td>" +
           caller.last_day.text() + "</td><td>" +
           html_text(caller.last_ratio()) + "</td><td>" +
           html_text(caller.worst_ratio()) + "</td><td>" +
           (caller.last_had_uploads ? "yes" : "no") + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</body></html>\n";
  return out.finish();
}

namespace {

// Returns what a report writer wrote, whole.
std::string whole(const std::function<void(const ReportSink&)>& write) {
  std::string text;
  write([&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace

std::string report_text(const LogReport& report, std::string_view source) {
  return whole(
      [&](const ReportSink& sink) { write_report_text(report, source, sink); });
}

std::string report_csv(const LogReport& report) {
  return whole([&](const ReportSink& sink) { write_report_csv(report, sink); });
}

std::string report_json(const LogReport& report, std::string_view source) {
  return whole(
      [&](const ReportSink& sink) { write_report_json(report, source, sink); });
}

std::string report_html(const LogReport& report, std::string_view source) {
  return whole(
      [&](const ReportSink& sink) { write_report_html(report, source, sink); });
}

}  // namespace keldor
