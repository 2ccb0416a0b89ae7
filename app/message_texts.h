// The captions and texts of message boxes that several places show, each
// written once so that the places cannot drift apart. A text shown in one
// place only stays where it is shown. (platform/messages.h holds the window
// messages and box styles, not what a box says.)
#pragma once

namespace vx::msg {

// Captions.
inline constexpr const char* kFileOpenError = "FILE OPEN ERROR";
inline constexpr const char* kFileReadError = "FILE READ ERROR";
inline constexpr const char* kFileDeleteError = "FILE DELETE ERROR";
inline constexpr const char* kMemoryAllocError = "MEMORY ALLOC ERROR";
inline constexpr const char* kMemoryError = "MEMORY ERROR";
inline constexpr const char* kGlobalAllocError = "GLOBAL_ALLOC ERROR";
inline constexpr const char* kPhotoPaletteError = "PHOTO PALETTE ERROR";
inline constexpr const char* kPlanInProgress = "PLAN IN PROGRESS";
inline constexpr const char* kNoXRayDisplayed = "NO X-RAY DISPLAYED";
inline constexpr const char* kNoAnalysisDisplayed = "NO ANALYSIS DISPLAYED";
inline constexpr const char* kNoAnalysisSaved = "NO ANALYSIS SAVED";
inline constexpr const char* kNoImageLoaded = "NO IMAGE LOADED";
inline constexpr const char* kNoAlignedPhotoLoaded = "NO ALIGNED PHOTO LOADED";
inline constexpr const char* kNoPhotoScanLoaded = "NO PHOTO SCAN LOADED";
inline constexpr const char* kRequiredImagesNotLoaded = "REQUIRED IMAGES NOT LOADED";
inline constexpr const char* kCephPointsNotEntered = "CEPH POINTS NOT ENTERED";
inline constexpr const char* kNoCurrentCase = "NO CURRENT CASE";
inline constexpr const char* kNoCaseDefined = "NO CASE DEFINED";
inline constexpr const char* kClearCurrentCase = "CLEAR CURRENT CASE ?";
inline constexpr const char* kReadOnlyCase = "READ ONLY CASE";
inline constexpr const char* kCaseInUse = "CASE IN USE";
inline constexpr const char* kClinicDetails = "CLINIC DETAILS";
inline constexpr const char* kInvalidValue = "INVALID VALUE";
inline constexpr const char* kValueOutOfRange = "VALUE OUT OF RANGE";
inline constexpr const char* kSavePlan = "SAVE PLAN";
inline constexpr const char* kSendToPacsFailed = "SEND TO PACS FAILED";
// The title of the print job and of the PDF of a case report.
inline constexpr const char* kPrintCase = "PRINT CASE";

// Texts.
inline constexpr const char* kNoDisplayBitmapMemory =
    "Unable to allocate memory for display Bitmap";
inline constexpr const char* kNoWarpedPhotoMemory =
    "Unable to allocate memory for warped photo data";
// Followed by what was wrong.
inline constexpr const char* kUnableToReadImage = "Unable to read image file\n";
inline constexpr const char* kErrorReadingAnalysis = "Error reading analysis file\n";
inline constexpr const char* kPatInfoCreateError =
    "Error creating patient info file... hard drive could be full";
inline constexpr const char* kNoCaseDefinedText =
    "Please load a case or save a new case with a valid\npatient number before "
    "attempting any other actions";
inline constexpr const char* kClearCaseQuestion =
    "This will clear the current case...\nAre you sure ?";
inline constexpr const char* kXRayBeforePlan =
    "An X-Ray must be displayed before entering a new plan";
inline constexpr const char* kAbortPlanQuestion =
    "This will abort the current plan being entered...\nAre you sure ?";
inline constexpr const char* kSavePlanQuestion = "Are you sure you want to save this plan ?";
inline constexpr const char* kNoImageDisplayed = "No image is displayed";
inline constexpr const char* kNoAlignedPhotoForPlan = "No Aligned Photo Available for this Plan";
inline constexpr const char* kNoPhotoScanForPlan = "No Photo Scan Available for this Plan";
inline constexpr const char* kCephPointsBeforeRealign =
    "Ceph analysis points must be entered\nbefore attempting to re-align photo";

}  // namespace vx::msg
