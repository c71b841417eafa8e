#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hibernest {

// The controls of the main window as data. The model changes them; the view
// draws them and follows their changes.

// A multi-line text control that text is appended to. The text is kept in the
// pieces it came in, so appending never copies what is there already.
class TRichEdit {
 public:
  bool Visible = true;
  bool VerticalScrollBar = false;
  // Called after each Append with the appended text, so a view can add it to
  // what it shows. The text comes as it was written: a character of several
  // bytes may be split between two calls.
  std::function<void(std::string_view appended)> OnAppend;

  // Adds `text` at the end.
  void Append(std::string text) {
    if (text.empty()) return;
    Length_ += text.size();
    Pieces_.push_back(std::move(text));
    if (OnAppend) OnAppend(Pieces_.back());
  }
  // The whole text.
  std::string Text() const {
    std::string text;
    text.reserve(Length_);
    for (const auto& piece : Pieces_) text += piece;
    return text;
  }
  std::size_t Length() const { return Length_; }
  void Clear() {
    Pieces_.clear();
    Length_ = 0;
  }

 private:
  std::vector<std::string> Pieces_;
  std::size_t Length_ = 0;
};

}  // namespace hibernest
