// The barcodes windows' message texts.
#pragma once

namespace BarcodeMsg {
// kDuplicate and kEnterValueFirst are shown through the prompter by TEditBarcode; kScanCode is
// used as both the title and the prompt of its scan input box.
inline constexpr const char* kNotValid = "The entered barcode is not valid.";
inline constexpr const char* kEnterValueFirst = "Please enter a barcode value first.";
inline constexpr const char* kDuplicate = "This barcode is already used by another record.";
inline constexpr const char* kScanCode = "Scan Code";
// Entries of the Checksum and Checksum Method boxes; TEditBarcode's defaults use these texts, so
// its Checksum and ChecksumMethod match a box entry at start.
inline constexpr const char* kYes = "Yes";
inline constexpr const char* kNo = "No";
inline constexpr const char* kModulo10 = "csmModulo10";
inline constexpr const char* kNoMethod = "None";
}  // namespace BarcodeMsg

namespace ScanMsg {
// kNone is the first Update Grid entry, index 0, which leaves the side grid empty.
inline constexpr const char* kNotFound = "Not Found";
inline constexpr const char* kEnterQuantity = "Enter Quantity";
inline constexpr const char* kNone = "None";
}  // namespace ScanMsg
