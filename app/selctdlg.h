// SELECT  TREATMENT  PHASE: picks one of the ten treatment phases of the case
// in the current directory and hands back its phase file name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

// What a mode offers and what it hands back.
struct TSelectMode {
  // Phases offered only when stem + `required_suffix` is an ordinary file in
  // the current directory; null = every phase offered (or none, see below).
  const char* required_suffix;
  // Appended to the chosen stem on OK.
  const char* result_suffix;
  bool offers_all;  // every phase enabled without looking at files
  bool counts;      // PhaseCount counts the phases found
};

class TSelectDlg : public TDialog {
 public:
  // Modes: 0 all phases -> ".kel"; 1 phases with an X-ray -> ".kel" (and
  // counted in *phase_count); 2 all -> "p.kel"; 3 phases with an aligned photo
  // -> "p.kel"; 4 phases with a scanned photo -> "upp.kel"; any other mode
  // offers nothing. `result` (at least 13 characters) receives the phase file
  // name only when the dialog ends with OK (1); CANCEL (2) leaves it alone.
  // *phase_count is set to 0 here. Neither pointer is owned.
  TSelectDlg(TWindow* parent, const char* resource_name, char* result, std::uint8_t select_mode,
             std::uint8_t* phase_count);

  void WMInitDialog(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

  // The mode table; null for a mode that offers nothing.
  static const TSelectMode* Mode(std::uint8_t select_mode);

 private:
  char* result_;
  std::uint8_t SelectMode;
  std::uint8_t* PhaseCount;
  std::string selection_ = "NONE";
};
