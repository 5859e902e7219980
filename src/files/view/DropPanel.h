#pragma once
// The drop tab's view state and its rules, apart from drawing: the code of
// a send under way and its file, the code being typed, and whether a file
// drag hovers the shelf box. The state lives while the tab shows.
// Main thread only.
#include "files/DropBridge.h"
#include "files/FileShelf.h"
#include "files/TransferCode.h"

#include <optional>
#include <string>

namespace brim {

struct DropPanel {
  std::string code;                       // a send's code; empty: no send
  std::string entry;                      // the code typed to receive
  bool dropActive = false;                // a file drag hovers the shelf box
  std::optional<std::string> sendingURL;  // the file sent under code

  static constexpr std::size_t kCodeLength = TransferCode::kLength;
  static constexpr const char* kAlphabet = TransferCode::kAlphabet.data();

  // A fresh transfer code: six characters drawn uniformly from kAlphabet.
  static std::string gen() { return TransferCode::gen(); }
  // The typed text upper-cased (full case mapping), letters and numbers of
  // any script only, at most its first six characters.
  static std::string normalizedEntry(const std::string& typed);

  // The file the code box shows and sends.
  std::optional<std::string> sendURL(const FileShelf& shelf) const;
  bool sendMode(const FileShelf& shelf) const;

  // After a change of the shelf's files or selection: withdraws a send whose
  // file left the shelf, or that has not started moving bytes while another
  // file (or none) is selected. True when the bridge must be reset.
  bool syncSend(const FileShelf& shelf, const DropBridge::Phase& phase);
  // A click on the code box: starts a send of the selected file, once.
  void sendAction(const FileShelf& shelf, DropBridge& bridge);
  // The code field changed to typed: normalises it, and asks for a complete code.
  void entryChanged(const std::string& typed, DropBridge& bridge);
};

}  // namespace brim
