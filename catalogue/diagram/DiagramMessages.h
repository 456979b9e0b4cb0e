// The diagram windows' message texts.
#pragma once

namespace DiagramMsg {
inline constexpr const char* kCaption = "Relationship Diagram";
inline constexpr const char* kCenter = "Center";
inline constexpr const char* kView = "View";
inline constexpr const char* kClose = "Close";
inline constexpr const char* kDepth = "Depth";
}  // namespace DiagramMsg
