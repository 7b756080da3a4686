// The builder's index of a sheet's rules by their properties, kept beside the sheet it describes.
#pragma once

struct Edr_StyleSheet;

// Drops the index kept for the sheet, if there is one.
void hangulRuleIndexForget(const Edr_StyleSheet *sheet);
