// The in-memory property records of the DOC reader that the property modifiers fill: character (CHP),
// paragraph (PAP), section (SEP), table row (TAP) and picture (PIC) properties, the small records they are
// made of (borders, colours, shadings, cell descriptors, table autoformat, autonumbering, date-times), the
// Office Art anchor, and the initialisers that give each record its starting values.
//
// Lengths read from the file stay in the file's units (twips, half points); border widths and spaces are
// 16.16 fixed-point inches.
#pragma once

#include <cstdint>

// The null style index.
constexpr uint16_t MSWord_NoStyle = 0x0FFF;
// The value of a colour's alpha that means no colour was given (the colour index, if any, decides).
constexpr uint8_t MSWord_NoColour = 255;
// brcType of a border that is not there.
constexpr uint8_t MSWord_NoBorder = 255;
// ico of a character whose colour is in cv.
constexpr uint8_t MSWord_IcoFromCv = 255;

constexpr int MSWord_MaxTabs = 64;
constexpr int MSWord_MaxCells = 64;
// The conditional regions of a table style.
constexpr int MSWord_TableStyleRegions = 12;

// A date-time as the file packs it into 32 bits.
struct DTTM {
  uint32_t value;
};

// A colour: red, green, blue and alpha (alpha 255: none given).
struct COLORREF {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

// A border. brcType 255 is no border.
struct BRC {
  uint8_t brcType;
  uint8_t ico;
  int32_t width;  // 16.16 inches
  int32_t space;  // 16.16 inches
  COLORREF colour;
  uint8_t fShadow;
  uint8_t fFrame;
};

// Shading in the two-byte form: colour indexes and the pattern.
struct SHD {
  uint8_t icoFore;
  uint8_t icoBack;
  uint8_t ipat;
};

// Shading in the ten-byte form: the two colours as stored, and the pattern.
struct SHDW10 {
  uint32_t cvFore;
  uint32_t cvBack;
  uint16_t ipat;
};

// Table autoformat: the format number and the flags word (9 bits kept).
struct TLP {
  uint32_t itl;
  uint16_t flags;
};
namespace msword_tlp {
constexpr uint16_t kFlagBits = 0x01FF;
constexpr uint16_t kBorders = 1u << 0;
constexpr uint16_t kShading = 1u << 1;
constexpr uint16_t kFont = 1u << 2;
constexpr uint16_t kColor = 1u << 3;
constexpr uint16_t kBestFit = 1u << 4;
constexpr uint16_t kHdrRows = 1u << 5;
constexpr uint16_t kLastRow = 1u << 6;
constexpr uint16_t kHdrCols = 1u << 7;
constexpr uint16_t kLastCol = 1u << 8;
}  // namespace msword_tlp

// A table cell descriptor: the flag word in the file's bit layout and six borders.
struct TC {
  uint16_t flags;
  BRC rgbrc[6];
};
namespace msword_tc {
constexpr uint16_t kFirstMerged = 1u << 0;
constexpr uint16_t kMerged = 1u << 1;
constexpr uint16_t kVertical = 1u << 2;
constexpr uint16_t kBackward = 1u << 3;
constexpr uint16_t kRotateFont = 1u << 4;
constexpr uint16_t kVertMerge = 1u << 5;
constexpr uint16_t kVertRestart = 1u << 6;
constexpr uint16_t kVertAlign = 3u << 7;
// The flags of the Word 97 descriptor, and those the older forms keep.
constexpr uint16_t kWord97Bits = 0x01FF;
constexpr uint16_t kOldBits = 0x0003;
// The borders in rgbrc.
constexpr int kTop = 0;
constexpr int kLeft = 1;
constexpr int kBottom = 2;
constexpr int kRight = 3;
constexpr int kDiagonalDown = 4;
constexpr int kDiagonalUp = 5;
}  // namespace msword_tc

// Paragraph height as the disk pages give it.
struct PHE {
  uint8_t flags;
  uint8_t clMac;
  int32_t dxaCol;
  int32_t dymLine;
};

// Drop cap: its kind and the lines it spans.
struct DCS {
  uint8_t fdct;
  uint8_t cl;
};

// Number revision mark.
struct NUMRM {
  uint8_t fNumRM;
  uint16_t ibstNumRM;
  DTTM dttmNumRM;
  uint8_t rgbxchNums[9];
  uint8_t rgnfc[9];
  int32_t pnbr[9];
  char16_t xst[32];
};

// An autonumber level of Word 6 and 95 outline numbering: the first 16 bytes of an ANLD.
struct ANLV {
  uint8_t nfc;
  uint8_t cxchTextBefore;
  uint8_t cxchTextAfter;
  uint16_t flags;  // the ANLD flag bits
  uint8_t kulIco;  // kul in bits 0-2, colour bits from 3
  uint16_t ftc;
  uint16_t hps;
  uint16_t iStartAt;
  int16_t dxaIndent;
  uint16_t dxaSpace;
};

// The Word 6 and 95 autonumber descriptor.
struct ANLD {
  uint8_t nfc;
  uint8_t cxchTextBefore;
  uint8_t cxchTextAfter;
  uint16_t flags;
  uint8_t kulIco;
  uint16_t ftc;
  uint16_t hps;
  uint16_t iStartAt;
  int16_t dxaIndent;
  uint16_t dxaSpace;
  uint8_t fNumber1;
  uint8_t fNumberAcross;
  uint8_t fRestartHdn;
  uint8_t fSpareX;
  char16_t rgxch[32];  // the text before the number, then the text after it
};
// Bits of the ANLD and ANLV flags word.
namespace msword_anld {
constexpr uint16_t kJc = 3u << 0;
constexpr uint16_t kPrev = 1u << 2;
constexpr uint16_t kHang = 1u << 3;
constexpr uint16_t kSetBold = 1u << 4;
constexpr uint16_t kSetItalic = 1u << 5;
constexpr uint16_t kSetSmallCaps = 1u << 6;
constexpr uint16_t kSetCaps = 1u << 7;
constexpr uint16_t kSetStrike = 1u << 8;
constexpr uint16_t kSetKul = 1u << 9;
constexpr uint16_t kPrevSpace = 1u << 10;
constexpr uint16_t kBold = 1u << 11;
constexpr uint16_t kItalic = 1u << 12;
constexpr uint16_t kSmallCaps = 1u << 13;
constexpr uint16_t kCaps = 1u << 14;
constexpr uint16_t kStrike = 1u << 15;
}  // namespace msword_anld

// Character properties.
struct CHP {
  uint8_t fBold;
  uint8_t fItalic;
  uint8_t fRMarkDel;
  uint8_t fOutline;
  uint8_t fFldVanish;
  uint8_t fSmallCaps;
  uint8_t fCaps;
  uint8_t fVanish;
  uint8_t fRMark;
  uint8_t fSpec;
  uint8_t fStrike;
  uint8_t fObj;
  uint8_t fShadow;
  uint8_t fLowerCase;
  uint8_t fData;
  uint8_t fOle2;
  uint8_t fBiDi;
  uint8_t fEmboss;
  uint8_t fImprint;
  uint8_t fDStrike;
  uint8_t fUsePgsuSettings;
  // The fonts of ASCII, East Asian and other text, each with whether a modifier gave it.
  uint16_t ftc;
  uint16_t ftcFE;
  uint16_t ftcOther;
  uint32_t ftcSet;
  uint32_t ftcFESet;
  uint32_t ftcOtherSet;
  uint16_t hps;
  int16_t dxaSpace;
  uint8_t iss;
  uint8_t kul;
  uint8_t spare;
  uint8_t ico;
  uint8_t cv[3];  // red, green, blue when ico is 255
  int16_t hpsPos;
  uint16_t lid0;
  uint16_t lid1;
  uint8_t idctHint;
  uint16_t wCharScale;
  uint32_t fcPic;
  uint32_t fcObj;
  uint16_t ibstRMark;
  uint16_t ibstRMarkDel;
  DTTM dttmRMark;
  DTTM dttmRMarkDel;
  uint16_t istd;
  uint16_t ftcSym;
  uint16_t xchSym;
  uint16_t idslRMReason;
  uint16_t hpsKern;
  uint8_t icoHighlight;
  uint8_t fHighlight;
  uint8_t fChsDiff;
  uint8_t fPropRMark;
  uint16_t ibstPropRMark;
  DTTM dttmPropRMark;
  uint8_t sfxtText;
  uint8_t fDispFldRMark;
  uint16_t ibstDispFldRMark;
  DTTM dttmDispFldRMark;
  char16_t xstDispFldRMark[16];
  uint32_t shadingFlags;  // msword_shading bits
  SHD shd80;
  SHDW10 shd;
  BRC brc;
  uint16_t chs;
  uint16_t istdPara;  // the paragraph style under the run
};
namespace msword_shading {
// The two-byte and the ten-byte shading were given.
constexpr uint32_t kShd80 = 1u << 0;
constexpr uint32_t kShd = 1u << 1;
}  // namespace msword_shading

// A tab stop's alignment and leader.
struct TBD {
  uint8_t jc;
  uint8_t tlc;
};

// Paragraph properties.
struct PAP {
  uint16_t istd;
  uint8_t jc;
  uint8_t fKeep;
  uint8_t fKeepFollow;
  uint8_t fPageBreakBefore;
  uint8_t pcVert;
  uint8_t pcHorz;
  uint8_t brcp;
  uint8_t brcl;
  uint8_t ilvl;
  uint16_t ilfo;
  uint8_t fNoLnn;
  uint8_t fSideBySide;
  uint8_t fWidowControl;
  // 16-bit twips values, read by the model builder as signed.
  uint32_t dxaRight;
  uint32_t dxaLeft;
  uint32_t dxaLeft1;
  // The paragraph's own modifiers (not its style's) gave dxaLeft: a list level's indent does not replace it.
  uint8_t dxaLeftOwn;
  int16_t dyaLine;
  uint16_t fMultLinespace;
  uint32_t dyaBefore;
  uint32_t dyaAfter;
  uint8_t fKinsoku;
  uint8_t fTopLinePunct;
  uint8_t fAutoSpaceDE;
  uint8_t fBiDi;
  uint32_t itap;
  uint8_t fInTable;
  uint8_t fTtp;
  uint8_t fInnerTableCell;
  uint32_t tableProps;
  uint8_t wr;
  int16_t dxaAbs;
  int16_t dyaAbs;
  int16_t dxaWidth;
  BRC brcTop;
  BRC brcLeft;
  BRC brcBottom;
  BRC brcRight;
  uint32_t dxaFromText;
  uint32_t dyaFromText;
  uint8_t shadingFlag;  // bit 0: shd was given
  SHD shd;
  ANLD anld;
  uint16_t itbdMac;
  int16_t rgdxaTab[MSWord_MaxTabs];
  TBD rgtbd[MSWord_MaxTabs];
  int32_t tabOffset;
  uint16_t cnf;
  uint16_t istdTable;
  uint8_t lvl;
  uint32_t flags;  // msword_pap bits
};
namespace msword_pap {
constexpr uint32_t kLvlGiven = 1u << 0;
constexpr uint32_t kJcFromJc80 = 1u << 1;
}  // namespace msword_pap

// Section properties.
struct SEP {
  uint8_t bkc;
  uint8_t fTitlePage;
  uint8_t fAutoPgn;
  uint8_t nfcPgn;
  uint8_t fUnlocked;
  uint8_t cnsPgn;
  uint8_t fPgnRestart;
  uint8_t fEndnote;
  uint8_t lnc;
  uint8_t grpfIhdt;
  uint16_t nLnnMod;
  uint16_t dxaLnn;
  uint16_t dxaPgn;
  uint16_t dyaPgn;
  uint8_t fLBetween;
  uint8_t vjc;
  uint16_t dmBinFirst;
  uint16_t dmBinOther;
  uint16_t dmPaperReq;
  BRC brcTop;
  BRC brcLeft;
  BRC brcBottom;
  BRC brcRight;
  uint8_t fPropRMark;
  uint16_t ibstPropRMark;
  DTTM dttmPropRMark;
  uint32_t dxtCharSpace;
  uint32_t dyaLinePitch;
  uint16_t clm;
  uint8_t dmOrientPage;
  uint8_t iHeadingPgn;
  uint16_t pgnStart;
  uint16_t lnnMin;
  uint16_t wTextFlow;
  uint16_t pgbProp;
  uint32_t xaPage;
  uint32_t yaPage;
  // The margins, each with whether its modifier was applied.
  uint32_t dxaLeft;
  uint32_t dxaLeftGiven;
  uint32_t dxaRight;
  uint32_t dxaRightGiven;
  uint32_t dyaTop;
  uint32_t dyaTopGiven;
  uint32_t dyaBottom;
  uint32_t dyaBottomGiven;
  uint32_t dzaGutter;
  uint32_t dyaHdrTop;
  uint32_t dyaHdrBottom;
  uint16_t ccolM1;
  uint8_t fEvenlySpaced;
  uint32_t dxaColumns;
  // Even slots the widths, odd slots the spacings of columns 0, 1, ...
  uint16_t rgdxaColumnWidthSpacing[181];
  uint8_t fBiDi;
  uint8_t fRTLGutter;
  ANLV olstAnm[9];
  uint8_t fRestartHdn;
  char16_t rgxch[32];
};

// Table row properties.
struct TAP {
  uint16_t jc;
  int32_t dxaGapHalf;
  uint32_t dyaRowHeight;  // a 16-bit value; negative in its 16-bit reading: exact height
  uint8_t fCantSplit;
  uint8_t fTableHeader;
  TLP tlp;
  int16_t itcMac;
  int16_t rgdxaCenter[MSWord_MaxCells + 1];
  TC rgtc[MSWord_MaxCells];
  uint32_t fShdTable;
  uint16_t fBiDi;
  SHD rgshd80[MSWord_MaxCells];
  SHDW10 rgshd[MSWord_MaxCells];
  // Top, left, bottom, right, inside horizontal, inside vertical.
  BRC rgbrcTable[6];
};

// Picture properties, as far as modifiers set them.
struct PIC {
  uint16_t mx;
  uint16_t my;
  uint16_t dxaCropLeft;
  uint16_t dyaCropTop;
  uint16_t dxaCropRight;
  uint16_t dyaCropBottom;
  BRC brcTop;
  BRC brcLeft;
  BRC brcBottom;
  BRC brcRight;
};

// The anchor of a drawn object: its shape id, its rectangle in twips and how it is placed.
struct FSPA {
  int32_t spid;
  int32_t xaLeft;
  int32_t yaTop;
  int32_t xaRight;
  int32_t yaBottom;
  uint8_t fHdr;
  uint8_t bx;
  uint8_t by;
  uint8_t wr;
  uint8_t wrk;
  uint8_t fRcaSimple;
  uint8_t fBelowText;
  uint8_t fAnchorLock;
  int32_t cTxbx;
};

// The starting values of every record.
void initPHE(PHE *phe);
void initTLP(TLP *tlp);
void initBRC(BRC *brc);
void initTC(TC *tc);
void initSHD(SHD *shd);
void initTAP(TAP *tap);
void initDCS(DCS *dcs);
void initANLD(ANLD *anld);
void initDTTM(DTTM *dttm);
void initNUMRM(NUMRM *numrm);
void initCHP(CHP *chp);
void initPAP(PAP *pap);
void initSEP(SEP *sep);
