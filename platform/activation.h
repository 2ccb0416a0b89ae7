// Owners and activation (internal): which top-level window the window
// manager keeps above which, the active window and the order dialogs were
// active in. SetWindowOwner, SetActiveWindow and GetActiveWindow (window.h)
// are built on these.
#pragma once

class TDialog;
class TWindow;

namespace vx::platform {

// Gives the frame of the top-level `w` its owner's frame as transient parent,
// which keeps it above the owner on the screen (window managers stack a
// transient over the window it is transient for).
void ApplyOwner(TWindow* w);
// The dialog last active among the modal ones that have not ended, else among
// all that have not ended; null for none.
TDialog* ActiveDialog();
void NoteActivated(TWindow* w);
// A window made active while a minimized window kept it off the screen is
// activated on the screen once that window is restored.
void ActivatePendingWindow();
void ForgetActivation(TWindow* w);  // a window being deleted

}  // namespace vx::platform
