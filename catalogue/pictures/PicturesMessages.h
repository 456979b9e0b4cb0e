// The pictures windows' message texts.
#pragma once

namespace PictureMsg {
inline constexpr const char* kNoImageSelected = "No Image File Selected";
inline constexpr const char* kInvalidImage = "Selected image file is invalid.";
inline constexpr const char* kNoImageFile = "No image file is selected.";
inline constexpr const char* kConfirmRemove = "Are you sure you want to remove the selected image ?";
inline constexpr const char* kAddCaption = "Add Image";
// Every picture type the windows read first, then one filter per type.
inline constexpr const char* kFileFilter =
    "All Pictures|*.bmp;*.png;*.jpg;*.jpeg;*.gif;*.pcx|"
    "Windows Bitmap|*.bmp|JPEG Bitmap|*.jpg|PCX Bitmap|*.pcx|GIF Bitmap|*.gif";
inline constexpr const char* kSelectSource = "Select Source";
inline constexpr const char* kDamagedFile =
    "The pictures of this record could not be read; none are shown and the stored file is kept until you change "
    "them.";
}  // namespace PictureMsg
