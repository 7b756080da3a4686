// The parsers of the timing schema's simple types.
#include "animtiming/timing_values.h"

#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/ustrutil.h"

#include <cstring>

namespace {

// Turns attribute text into typed fields, with one parser per schema type and a twin that takes
// the field as a void pointer. Numbers pass through readSigned or readUnsigned, and the parsers
// with limits then check the range. Enumerations all go through parseEnum, which looks the text up
// in one of the name lists below. A return of 0 means success, and other codes report bad text or,
// for string copies, a failed allocation. No state is kept between calls, so a result depends only
// on the text and the field passed in.
constexpr int32_t kFixedPercentageMax = 100000;
// Applied to both signs by Pptx_parseStAngle, with the limit itself still accepted.
constexpr int32_t kAngleMax = 21600000;
// Stored by parseEnum for null or unknown text. It cannot collide with a real position, because
// positions come from a non-negative int.
constexpr uint32_t kNotInList = 0xFFFFFFFFu;
// Returned by Pptx_parseString when the copy cannot be made, which keeps that case apart from
// Pptx_Err_BadValue.
constexpr long kNoMemory = 1;

// The name lists of the enumerations: zero-terminated names ended by an empty name.
constexpr char kStIterateType[] = "el\0wd\0lt\0";
// The position of a name is the number stored in the tree, so reordering these names or inserting
// one before the end changes the meaning of stored values. The written \0 after the last name plus
// the literal's own terminator form the closing empty name. A new name must not start with a digit
// from 0 to 7, since \0 would absorb it as an octal escape.
constexpr char kStTlAnimateBehaviorCalcMode[] = "discrete\0lin\0fmla\0";
constexpr char kStTlAnimateBehaviorValueType[] = "str\0num\0clr\0";
constexpr char kStTlAnimateColorDirection[] = "cw\0ccw\0";
constexpr char kStTlAnimateColorSpace[] = "rgb\0hsl\0";
// Here "none" comes last, while other lists start with it, so a stored 0 means "in" and not the
// absence of a transition.
constexpr char kStTlAnimateEffectTransition[] = "in\0out\0none\0";
constexpr char kStTlAnimateMotionBehaviorOrigin[] = "parent\0layout\0";
constexpr char kStTlAnimateMotionPathEditMode[] = "relative\0fixed\0";
constexpr char kStTlBehaviorAccumulateType[] = "none\0always\0";
// The name "none" also closes this list, unlike in kStTlBehaviorAccumulateType, so the two stored
// numbers for "none" differ.
constexpr char kStTlBehaviorAdditiveType[] = "base\0sum\0repl\0mult\0none\0";
constexpr char kStTlBehaviorOverrideType[] = "normal\0childStyle\0";
constexpr char kStTlBehaviorTransformType[] = "pt\0img\0";
constexpr char kStTlCommandType[] = "evt\0call\0verb\0";
// The two literals are joined by the compiler in the middle of a name: "out" and "ByRing" form the
// single entry "outByRing". Adding a separator at the break would create two entries and shift
// every later one.
constexpr char kStTlDiagramBuildType[] =
    "whole\0depthByNode\0depthByBranch\0breadthByNode\0breadthByLvl\0cw\0cwIn\0cwOut\0ccw\0ccwIn\0ccwOut\0inByRing\0out"
    "ByRing\0up\0down\0allAtOnce\0cust\0";
constexpr char kStTlNextActionType[] = "none\0seek\0";
constexpr char kStTlOleChartBuildType[] = "allAtOnce\0series\0category\0seriesEl\0categoryEl\0";
// Shares names with kStTlDiagramBuildType and kStTlOleChartBuildType, but at other positions:
// "allAtOnce" is first here and next to last in the diagram list. A stored number can only be read
// with its own list.
constexpr char kStTlParaBuildType[] = "allAtOnce\0p\0cust\0whole\0";
constexpr char kStTlPreviousActionType[] = "none\0skipTimed\0";
constexpr char kStTlTimeNodeFillType[] = "remove\0freeze\0hold\0transition\0";
constexpr char kStTlTimeNodeMasterRelation[] = "sameClick\0lastClick\0nextClick\0";
constexpr char kStTlTimeNodePresetClassType[] = "entr\0exit\0emph\0path\0verb\0mediacall\0";
constexpr char kStTlTimeNodeRestartType[] = "always\0whenNotActive\0never\0";
constexpr char kStTlTimeNodeSyncType[] = "canSlip\0locked\0";
constexpr char kStTlTimeNodeType[] =
    "clickEffect\0withEffect\0afterEffect\0mainSeq\0interactiveSeq\0clickPar\0withGroup\0afterGroup\0tmRoot\0";
// Both "onBegin" and "begin" are entries, as are "onEnd" and "end", so a lookup has to match whole
// names and not parts of them.
constexpr char kStTlTriggerEvent[] =
    "onBegin\0onEnd\0begin\0end\0onClick\0onDblClick\0onMouseOver\0onMouseOut\0onNext\0onPrev\0onStopAudio\0";
constexpr char kStTlTriggerRuntimeNode[] = "first\0last\0all\0";
// Reads a signed decimal number; false when text is left after it. Empty text reads as 0.
bool readSigned(const char *text, long *value, char **end) {
  *value = 0;
  // Here end is left unset, so a caller must test the return value before it reads *end. Both
  // callers do.
  if (text == nullptr) return false;
  *value = Pal_strtol(text, end, 10);
  // True is returned even when characters follow the number. The caller looks at *end itself,
  // which is what lets Pptx_parseStPercentage accept a percent sign while parseSigned refuses it.
  return true;
}

// Reads a decimal number that must fill the whole text. On false the value is 0, because it is
// cleared first and written again only after the check for leftover text.
bool readUnsigned(const char *text, uint32_t *value) {
  *value = 0;
  if (text == nullptr) return false;
  char *end = nullptr;
  unsigned long number = Pal_strtoul(text, &end, 10);
  // Leftover text such as the "x" in "12x" rejects the whole value. Empty text leaves end on the
  // terminator and is accepted as 0.
  if (*end != '\0') return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// The strict signed form: null text or anything after the number gives Pptx_Err_BadValue with the
// result at 0. The range checks of the percentage, angle and animate-value parsers build on it.
long parseSigned(int32_t *result, const char *text) {
  *result = 0;
  long value = 0;
  char *end = nullptr;
  // The order of the two tests matters, since end is null when readSigned returns false for null
  // text.
  if (!readSigned(text, &value, &end) || *end != '\0') return Pptx_Err_BadValue;
  *result = static_cast<int32_t>(value);
  return 0;
}

// Adapts the bool of readUnsigned to the error codes the public parsers return.
long parseUnsigned(uint32_t *result, const char *text) { return readUnsigned(text, result) ? 0 : Pptx_Err_BadValue; }

// Stores the position of the text in the list, so the first name gives 0. Unknown or null text is
// not an error: the result becomes kNotInList and the return value is still 0, so a caller has to
// inspect the result to notice it.
long parseEnum(const char *list, uint32_t *result, const char *text) {
  *result = kNotInList;
  // Null text skips the lookup and takes the same path as an unknown name.
  int position = text != nullptr ? Ustring_findString(list, text) : -1;
  if (position >= 0) *result = static_cast<uint32_t>(position);
  return 0;
}

// An exact, case-sensitive match; "Indefinite" or a trailing space goes on to the number parsers
// and is rejected there.
bool isIndefinite(const char *text) { return text != nullptr && std::strcmp(text, "indefinite") == 0; }

}  // namespace

// Accepts exactly "0" and "1". Longer text such as "true" or "01" gives Pptx_Err_BadValue, with
// the result at 0.
long Pptx_parseBoolean(int32_t *result, const char *text) {
  *result = 0;
  // Testing the second character only after the first has matched keeps the read inside the text,
  // even when it is empty.
  if (text != nullptr && text[0] == '1' && text[1] == '\0') {
    *result = 1;
    return 0;
  }
  if (text != nullptr && text[0] == '0' && text[1] == '\0') return 0;
  return Pptx_Err_BadValue;
}

long Pptx_parseInt(int32_t *result, const char *text) { return parseSigned(result, text); }
long Pptx_parseUnsignedInt(uint32_t *result, const char *text) { return parseUnsigned(result, text); }
long Pptx_parseStShapeId(uint32_t *result, const char *text) { return parseUnsigned(result, text); }
long Pptx_parseStIndex(uint32_t *result, const char *text) { return parseUnsigned(result, text); }
long Pptx_parseStTlTimeNodeId(uint32_t *result, const char *text) { return parseUnsigned(result, text); }

// Gives the field its own copy of the text, which destroy_cb_attr later releases for string and
// token members. A pointer already in the field is overwritten without being freed, so the field
// should not own a string yet.
long Pptx_parseString(char **result, const char *text) {
  *result = nullptr;
  if (text == nullptr) return Pptx_Err_BadValue;
  *result = Ustring_strdup(text);
  // The field is null whenever an error is returned, so releasing it afterwards frees no stray
  // pointer.
  return *result != nullptr ? 0 : kNoMemory;
}

// Accepts two spellings of one value, in thousandths of a percent: "50000" is stored as it is and
// "50%" becomes 50 * 1000 = 50000. The multiplication is done unsigned because signed overflow
// would be undefined; negative input still works, "-5%" giving -5000. Only whole percents may
// carry the sign: "12.5%" stops at the dot and is rejected.
long Pptx_parseStPercentage(int32_t *result, const char *text) {
  *result = 0;
  long value = 0;
  char *end = nullptr;
  if (!readSigned(text, &value, &end)) return Pptx_Err_BadValue;
  // A plain number is already in the stored unit and is not scaled.
  if (*end == '\0') {
    *result = static_cast<int32_t>(value);
    return 0;
  }
  // A number and a single percent sign: whole percents.
  if (end != text && end[0] == '%' && end[1] == '\0') {
    *result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value) * 1000u));
    return 0;
  }
  // Reached by a lone "%", where no digit was read, and by text with anything other than one final
  // percent sign.
  return Pptx_Err_BadValue;
}

// Limits the value to 0 through 100000, both included. The percent spelling of
// Pptx_parseStPercentage is refused here, because parseSigned allows nothing after the number.
long Pptx_parseStPositiveFixedPercentage(int32_t *result, const char *text) {
  if (long err = parseSigned(result, text); err != 0) return err;
  // An out-of-range number stays in the result, so only the return code tells that it was
  // rejected.
  return *result < 0 || *result > kFixedPercentageMax ? Pptx_Err_BadValue : 0;
}

// Accepts -21600000 through 21600000, both included, and stores the number without reducing it to
// a single turn.
long Pptx_parseStAngle(int32_t *result, const char *text) {
  if (long err = parseSigned(result, text); err != 0) return err;
  return *result < -kAngleMax || *result > kAngleMax ? Pptx_Err_BadValue : 0;
}

// A time is either the word "indefinite", stored as state 1, or an unsigned number with state 0.
long Pptx_parseStTlTime(Pptx_Time *result, const char *text) {
  if (isIndefinite(text)) {
    // Only state is written on this path, so number has a meaning only while state is 0.
    result->state = 1;
    return 0;
  }
  *result = Pptx_Time{0, 0};
  return readUnsigned(text, &result->number) ? 0 : Pptx_Err_BadValue;
}

// Like Pptx_parseStTlTime, but the number must lie between 0 and 100000.
long Pptx_parseStTlTimeAnimateValueTime(Pptx_Time *result, const char *text) {
  if (isIndefinite(text)) {
    result->state = 1;
    return 0;
  }
  *result = Pptx_Time{0, 0};
  // Parsed as signed so that "-1" can be recognised as negative; the unsigned field alone could
  // not show it.
  int32_t number = 0;
  long err = parseSigned(&number, text);
  result->number = static_cast<uint32_t>(number);
  if (err != 0) return err;
  return number < 0 || number > kFixedPercentageMax ? Pptx_Err_BadValue : 0;
}

// This and the wrappers below share one signature whatever the field's type. The cast is
// unchecked, so field must point to the type that the matching typed parser writes, here an
// int32_t.
long Pptx_vParseBoolean(void *field, const char *text) {
  return Pptx_parseBoolean(static_cast<int32_t *>(field), text);
}
long Pptx_vParseInt(void *field, const char *text) { return Pptx_parseInt(static_cast<int32_t *>(field), text); }
long Pptx_vParseUnsignedInt(void *field, const char *text) {
  return Pptx_parseUnsignedInt(static_cast<uint32_t *>(field), text);
}
long Pptx_vParseStShapeId(void *field, const char *text) {
  return Pptx_parseStShapeId(static_cast<uint32_t *>(field), text);
}
long Pptx_vParseStIndex(void *field, const char *text) {
  return Pptx_parseStIndex(static_cast<uint32_t *>(field), text);
}
long Pptx_vParseStTlTimeNodeId(void *field, const char *text) {
  return Pptx_parseStTlTimeNodeId(static_cast<uint32_t *>(field), text);
}
// The field is the char pointer itself, passed by address, and it receives an owned copy.
long Pptx_vParseString(void *field, const char *text) { return Pptx_parseString(static_cast<char **>(field), text); }
long Pptx_vParseStPercentage(void *field, const char *text) {
  return Pptx_parseStPercentage(static_cast<int32_t *>(field), text);
}
long Pptx_vParseStPositiveFixedPercentage(void *field, const char *text) {
  return Pptx_parseStPositiveFixedPercentage(static_cast<int32_t *>(field), text);
}
long Pptx_vParseStAngle(void *field, const char *text) {
  return Pptx_parseStAngle(static_cast<int32_t *>(field), text);
}
// The field must be a whole Pptx_Time, since both state and number may be written.
long Pptx_vParseStTlTime(void *field, const char *text) {
  return Pptx_parseStTlTime(static_cast<Pptx_Time *>(field), text);
}
long Pptx_vParseStTlTimeAnimateValueTime(void *field, const char *text) {
  return Pptx_parseStTlTimeAnimateValueTime(static_cast<Pptx_Time *>(field), text);
}

// From here on each pair differs only in the list it hands to parseEnum. The typed and the void
// pointer form must name the same list, or one type would get two numberings.
long Pptx_parseStIterateType(uint32_t *result, const char *text) { return parseEnum(kStIterateType, result, text); }
long Pptx_vParseStIterateType(void *field, const char *text) {
  return parseEnum(kStIterateType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlAnimateBehaviorCalcMode(uint32_t *result, const char *text) {
  return parseEnum(kStTlAnimateBehaviorCalcMode, result, text);
}
long Pptx_vParseStTlAnimateBehaviorCalcMode(void *field, const char *text) {
  return parseEnum(kStTlAnimateBehaviorCalcMode, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlAnimateBehaviorValueType(uint32_t *result, const char *text) {
  return parseEnum(kStTlAnimateBehaviorValueType, result, text);
}
long Pptx_vParseStTlAnimateBehaviorValueType(void *field, const char *text) {
  return parseEnum(kStTlAnimateBehaviorValueType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlAnimateColorDirection(uint32_t *result, const char *text) {
  return parseEnum(kStTlAnimateColorDirection, result, text);
}
long Pptx_vParseStTlAnimateColorDirection(void *field, const char *text) {
  return parseEnum(kStTlAnimateColorDirection, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlAnimateColorSpace(uint32_t *result, const char *text) {
  return parseEnum(kStTlAnimateColorSpace, result, text);
}
long Pptx_vParseStTlAnimateColorSpace(void *field, const char *text) {
  return parseEnum(kStTlAnimateColorSpace, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlAnimateEffectTransition(uint32_t *result, const char *text) {
  return parseEnum(kStTlAnimateEffectTransition, result, text);
}
long Pptx_vParseStTlAnimateEffectTransition(void *field, const char *text) {
  return parseEnum(kStTlAnimateEffectTransition, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlAnimateMotionBehaviorOrigin(uint32_t *result, const char *text) {
  return parseEnum(kStTlAnimateMotionBehaviorOrigin, result, text);
}
long Pptx_vParseStTlAnimateMotionBehaviorOrigin(void *field, const char *text) {
  return parseEnum(kStTlAnimateMotionBehaviorOrigin, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlAnimateMotionPathEditMode(uint32_t *result, const char *text) {
  return parseEnum(kStTlAnimateMotionPathEditMode, result, text);
}
long Pptx_vParseStTlAnimateMotionPathEditMode(void *field, const char *text) {
  return parseEnum(kStTlAnimateMotionPathEditMode, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlBehaviorAccumulateType(uint32_t *result, const char *text) {
  return parseEnum(kStTlBehaviorAccumulateType, result, text);
}
long Pptx_vParseStTlBehaviorAccumulateType(void *field, const char *text) {
  return parseEnum(kStTlBehaviorAccumulateType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlBehaviorAdditiveType(uint32_t *result, const char *text) {
  return parseEnum(kStTlBehaviorAdditiveType, result, text);
}
long Pptx_vParseStTlBehaviorAdditiveType(void *field, const char *text) {
  return parseEnum(kStTlBehaviorAdditiveType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlBehaviorOverrideType(uint32_t *result, const char *text) {
  return parseEnum(kStTlBehaviorOverrideType, result, text);
}
long Pptx_vParseStTlBehaviorOverrideType(void *field, const char *text) {
  return parseEnum(kStTlBehaviorOverrideType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlBehaviorTransformType(uint32_t *result, const char *text) {
  return parseEnum(kStTlBehaviorTransformType, result, text);
}
long Pptx_vParseStTlBehaviorTransformType(void *field, const char *text) {
  return parseEnum(kStTlBehaviorTransformType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlCommandType(uint32_t *result, const char *text) { return parseEnum(kStTlCommandType, result, text); }
long Pptx_vParseStTlCommandType(void *field, const char *text) {
  return parseEnum(kStTlCommandType, static_cast<uint32_t *>(field), text);
}
// The longest list, where several entries begin with another one, such as "cw", "cwIn" and
// "cwOut".
long Pptx_parseStTlDiagramBuildType(uint32_t *result, const char *text) {
  return parseEnum(kStTlDiagramBuildType, result, text);
}
long Pptx_vParseStTlDiagramBuildType(void *field, const char *text) {
  return parseEnum(kStTlDiagramBuildType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlNextActionType(uint32_t *result, const char *text) {
  return parseEnum(kStTlNextActionType, result, text);
}
long Pptx_vParseStTlNextActionType(void *field, const char *text) {
  return parseEnum(kStTlNextActionType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlOleChartBuildType(uint32_t *result, const char *text) {
  return parseEnum(kStTlOleChartBuildType, result, text);
}
long Pptx_vParseStTlOleChartBuildType(void *field, const char *text) {
  return parseEnum(kStTlOleChartBuildType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlParaBuildType(uint32_t *result, const char *text) {
  return parseEnum(kStTlParaBuildType, result, text);
}
long Pptx_vParseStTlParaBuildType(void *field, const char *text) {
  return parseEnum(kStTlParaBuildType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlPreviousActionType(uint32_t *result, const char *text) {
  return parseEnum(kStTlPreviousActionType, result, text);
}
long Pptx_vParseStTlPreviousActionType(void *field, const char *text) {
  return parseEnum(kStTlPreviousActionType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlTimeNodeFillType(uint32_t *result, const char *text) {
  return parseEnum(kStTlTimeNodeFillType, result, text);
}
long Pptx_vParseStTlTimeNodeFillType(void *field, const char *text) {
  return parseEnum(kStTlTimeNodeFillType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlTimeNodeMasterRelation(uint32_t *result, const char *text) {
  return parseEnum(kStTlTimeNodeMasterRelation, result, text);
}
long Pptx_vParseStTlTimeNodeMasterRelation(void *field, const char *text) {
  return parseEnum(kStTlTimeNodeMasterRelation, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlTimeNodePresetClassType(uint32_t *result, const char *text) {
  return parseEnum(kStTlTimeNodePresetClassType, result, text);
}
long Pptx_vParseStTlTimeNodePresetClassType(void *field, const char *text) {
  return parseEnum(kStTlTimeNodePresetClassType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlTimeNodeRestartType(uint32_t *result, const char *text) {
  return parseEnum(kStTlTimeNodeRestartType, result, text);
}
long Pptx_vParseStTlTimeNodeRestartType(void *field, const char *text) {
  return parseEnum(kStTlTimeNodeRestartType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlTimeNodeSyncType(uint32_t *result, const char *text) {
  return parseEnum(kStTlTimeNodeSyncType, result, text);
}
long Pptx_vParseStTlTimeNodeSyncType(void *field, const char *text) {
  return parseEnum(kStTlTimeNodeSyncType, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlTimeNodeType(uint32_t *result, const char *text) {
  return parseEnum(kStTlTimeNodeType, result, text);
}
long Pptx_vParseStTlTimeNodeType(void *field, const char *text) {
  return parseEnum(kStTlTimeNodeType, static_cast<uint32_t *>(field), text);
}
// Null or unknown event names leave kNotInList in the field and still return 0, as for the other
// enumerations.
long Pptx_parseStTlTriggerEvent(uint32_t *result, const char *text) {
  return parseEnum(kStTlTriggerEvent, result, text);
}
long Pptx_vParseStTlTriggerEvent(void *field, const char *text) {
  return parseEnum(kStTlTriggerEvent, static_cast<uint32_t *>(field), text);
}
long Pptx_parseStTlTriggerRuntimeNode(uint32_t *result, const char *text) {
  return parseEnum(kStTlTriggerRuntimeNode, result, text);
}
long Pptx_vParseStTlTriggerRuntimeNode(void *field, const char *text) {
  return parseEnum(kStTlTriggerRuntimeNode, static_cast<uint32_t *>(field), text);
}
