// Error codes of the word-processing package writer beyond the engine's shared ones.
#pragma once

// A part of the source package gave fewer bytes than it declared.
constexpr long WordExport_Err_ShortRead = 0x8B00;
