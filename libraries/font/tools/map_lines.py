"""The lines of the font library's map file, written by gen_rom_fonts.py."""

HEADER = """\
# The font map of the engine's font library.
#
# [Library] lines: names,style,variant,weight,stretch,coverage,location
#   names     colon-separated family names; the first picks the member of a collection
#   style     empty, Italic or Oblique
#   variant, stretch  read and ignored
#   weight    empty, Bold or Black
#   coverage  empty, or 32 hexadecimal digits of OS/2 Unicode-range bits (127 to 0)
#   location  a file name or URL; a relative name is looked for in the directory being read
# Names beginning with "lang-" mark the fallback font of a language, "wenax-" the symbol fonts and extra
# fallbacks. Lines whose files are absent are skipped.
#
# [Defaults] lines: family:alternatives, most specific first; "*" is the family of last resort.
"""

LATIN = "00000000000000001000000281000003"
WIDE = "0000000000000000500078fba00002af"

# The fonts of the library directory itself. A packaged font has no names of its own: the first name of its
# line is the one a PDF file gives the font it embeds, so it is the font's own, not a family it stands in for.
SHIPPED = [
    ("Carlito-Regular:Calibri", "", "", "", "carlito.ef1"),
    ("Carlito-Italic:Calibri", "Italic", "", "", "carlitoi.ef1"),
    ("Carlito-Bold:Calibri", "", "Bold", "", "carlitob.ef1"),
    ("Carlito-BoldItalic:Calibri", "Italic", "Bold", "", "carlitobi.ef1"),
    ("Caladea:Cambria:Cambria-Regular", "", "", "", "caladea.ef1"),
    ("Caladea:Cambria:Cambria-Italic", "Italic", "", "", "caladeai.ef1"),
    ("Caladea:Cambria:Cambria-Bold", "", "Bold", "", "caladeab.ef1"),
    ("Caladea:Cambria:Cambria-BoldItalic", "Italic", "Bold", "", "caladeabi.ef1"),
    ("LiberationSans-Regular:Arial:Helvetica:sans-serif:lang-latn", "", "", LATIN, "libsans.ef1"),
    ("LiberationSans-Italic:Arial:Helvetica:sans-serif:lang-latn", "Italic", "", LATIN, "libsansi.ef1"),
    ("LiberationSans-Bold:Arial:Helvetica:sans-serif:lang-latn", "", "Bold", LATIN, "libsansb.ef1"),
    ("LiberationSans-BoldItalic:Arial:Helvetica:sans-serif:lang-latn", "Italic", "Bold", LATIN, "libsansbi.ef1"),
    ("LiberationSerif-Regular:Times New Roman:Times:NewTimes:serif", "", "", WIDE, "libserif.ef1"),
    ("LiberationSerif-Italic:Times New Roman:Times:NewTimes:serif", "Italic", "", WIDE, "libserifi.ef1"),
    ("LiberationSerif-Bold:Times New Roman:Times:NewTimes:serif", "", "Bold", WIDE, "libserifb.ef1"),
    ("LiberationSerif-BoldItalic:Times New Roman:Times:NewTimes:serif", "Italic", "Bold", WIDE, "libserifbi.ef1"),
    ("LiberationMono-Regular:Courier New:Courier:monospace", "", "", WIDE, "libmono.ef1"),
    ("LiberationMono-Italic:Courier New:Courier:monospace", "Italic", "", WIDE, "libmonoi.ef1"),
    ("LiberationMono-Bold:Courier New:Courier:monospace", "", "Bold", WIDE, "libmonob.ef1"),
    ("LiberationMono-BoldItalic:Courier New:Courier:monospace", "Italic", "Bold", WIDE, "libmonobi.ef1"),
    ("Nimbus Sans No2 Black:Arial Black", "", "Black", "", "n019006i.ef1"),
    ("NimbusSansNarrow:Arial Narrow:sans-serif", "", "", "", "nimbussansnarrow.ef1"),
    ("NimbusSansNarrow-Bold:Arial Narrow:sans-serif", "", "Bold", "", "nimbussansnarrowb.ef1"),
    ("NimbusSansNarrow-Oblique:Arial Narrow:sans-serif", "Italic", "", "", "nimbussansnarrowi.ef1"),
    ("NimbusSansNarrow-BoldOblique:Arial Narrow:sans-serif", "Italic", "Bold", "", "nimbussansnarrowbi.ef1"),
    ("Tahoma:T058:T058-Regular:sans-serif", "", "", "", "t058003t.ef1"),
    ("Tahoma:T058:T058-Bold:sans-serif", "", "Bold", "", "t058006t.ef1"),
    ("Symbol:Symbols:wenax-symbol", "", "", "", "symbols.ef1"),
    ("Wingdings:wenax-wingdings", "", "", "", "urwdings.ef1"),
    ("Wingdings 2:wenax-wingdings2", "", "", "", "urwdings2.ef1"),
    ("Wingdings 3:wenax-wingdings3", "", "", "", "urwdings3.ef1"),
]

# Fonts a host directory may hold, by their Debian file names.
HOST = [
    ("Calibri:Carlito", "", "", "", "Carlito-Regular.ttf"),
    ("Calibri:Carlito", "Italic", "", "", "Carlito-Italic.ttf"),
    ("Calibri:Carlito", "", "Bold", "", "Carlito-Bold.ttf"),
    ("Calibri:Carlito", "Italic", "Bold", "", "Carlito-BoldItalic.ttf"),
    ("Caladea:Cambria", "", "", "", "Caladea-Regular.ttf"),
    ("Caladea:Cambria", "Italic", "", "", "Caladea-Italic.ttf"),
    ("Caladea:Cambria", "", "Bold", "", "Caladea-Bold.ttf"),
    ("Caladea:Cambria", "Italic", "Bold", "", "Caladea-BoldItalic.ttf"),
    ("Arial:Helvetica:sans-serif", "", "", LATIN, "LiberationSans-Regular.ttf"),
    ("Arial:Helvetica:sans-serif", "Italic", "", LATIN, "LiberationSans-Italic.ttf"),
    ("Arial:Helvetica:sans-serif", "", "Bold", LATIN, "LiberationSans-Bold.ttf"),
    ("Arial:Helvetica:sans-serif", "Italic", "Bold", LATIN, "LiberationSans-BoldItalic.ttf"),
    ("Times New Roman:Times:serif", "", "", WIDE, "LiberationSerif-Regular.ttf"),
    ("Times New Roman:Times:serif", "Italic", "", WIDE, "LiberationSerif-Italic.ttf"),
    ("Times New Roman:Times:serif", "", "Bold", WIDE, "LiberationSerif-Bold.ttf"),
    ("Times New Roman:Times:serif", "Italic", "Bold", WIDE, "LiberationSerif-BoldItalic.ttf"),
    ("Courier New:Courier:monospace", "", "", WIDE, "LiberationMono-Regular.ttf"),
    ("Courier New:Courier:monospace", "Italic", "", WIDE, "LiberationMono-Italic.ttf"),
    ("Courier New:Courier:monospace", "", "Bold", WIDE, "LiberationMono-Bold.ttf"),
    ("Courier New:Courier:monospace", "Italic", "Bold", WIDE, "LiberationMono-BoldItalic.ttf"),
    ("DejaVu Sans:Verdana:wenax-addition", "", "", "", "DejaVuSans.ttf"),
    ("DejaVu Sans:Verdana", "Oblique", "", "", "DejaVuSans-Oblique.ttf"),
    ("DejaVu Sans:Verdana", "", "Bold", "", "DejaVuSans-Bold.ttf"),
    ("DejaVu Sans:Verdana", "Oblique", "Bold", "", "DejaVuSans-BoldOblique.ttf"),
    ("DejaVu Sans Condensed:wenax-mtsorts", "", "", "", "DejaVuSansCondensed.ttf"),
    ("DejaVu Serif:Georgia", "", "", "", "DejaVuSerif.ttf"),
    ("DejaVu Serif:Georgia", "Italic", "", "", "DejaVuSerif-Italic.ttf"),
    ("DejaVu Serif:Georgia", "", "Bold", "", "DejaVuSerif-Bold.ttf"),
    ("DejaVu Serif:Georgia", "Italic", "Bold", "", "DejaVuSerif-BoldItalic.ttf"),
    ("DejaVu Sans Mono:Consolas:wenax-dingbats", "", "", "", "DejaVuSansMono.ttf"),
    ("DejaVu Sans Mono:Consolas", "", "Bold", "", "DejaVuSansMono-Bold.ttf"),
    ("Noto Sans Symbols 2:wenax-wingdings2", "", "", "", "NotoSansSymbols2-Regular.ttf"),
    ("Noto Sans Math:wenax-wingdings3", "", "", "", "NotoSansMath-Regular.ttf"),
    ("Noto Sans:lang-vi_vn", "", "", "", "NotoSans-Regular.ttf"),
    ("Noto Sans:lang-vi_vn", "", "Bold", "", "NotoSans-Bold.ttf"),
    ("Noto Serif", "", "", "", "NotoSerif-Regular.ttf"),
    ("NotoSansThai-Regular:Noto Sans Thai:lang-th_th", "", "", "", "NotoSansThai-Regular.ttf"),
    ("Noto Sans Thai Bold:Noto Sans Thai:lang-th_th", "", "Bold", "", "NotoSansThai-Bold.ttf"),
    ("NotoNaskhArabic:Noto Naskh Arabic:lang-ar_ar", "", "", "", "NotoNaskhArabic-Regular.ttf"),
    ("NotoNaskhArabic:Noto Naskh Arabic:lang-ar_ar", "", "Bold", "", "NotoNaskhArabic-Bold.ttf"),
    ("NotoSansBengali:Noto Sans Bengali:lang-bn_in", "", "", "", "NotoSansBengali-Regular.ttf"),
    ("NotoSansGujarati:Noto Sans Gujarati:lang-gu_in", "", "", "", "NotoSansGujarati-Regular.ttf"),
    ("NotoSansHebrew:Noto Sans Hebrew:lang-he_il", "", "", "", "NotoSansHebrew-Regular.ttf"),
    ("NotoSansHebrew:Noto Sans Hebrew:lang-he_il", "", "Bold", "", "NotoSansHebrew-Bold.ttf"),
    ("NotoSansDevanagari:Noto Sans Devanagari:lang-hi_in", "", "", "", "NotoSansDevanagari-Regular.ttf"),
    ("NotoSansKannada:Noto Sans Kannada:lang-kn_in", "", "", "", "NotoSansKannada-Regular.ttf"),
    ("NotoSansGurmukhi:Noto Sans Gurmukhi:lang-pa_in", "", "", "", "NotoSansGurmukhi-Regular.ttf"),
    ("NotoSansTamil:Noto Sans Tamil:lang-ta_in", "", "", "", "NotoSansTamil-Regular.ttf"),
    ("NotoSansTelugu:Noto Sans Telugu:lang-te_in", "", "", "", "NotoSansTelugu-Regular.ttf"),
    ("Noto Sans Georgian:lang-ka_ge", "", "", "", "NotoSansGeorgian-Regular.ttf"),
    ("Droid Sans Fallback:j-gothic:j-mincho:lang-ja_jp:lang-zh_cn:lang-zh_tw", "", "", "",
     "DroidSansFallbackFull.ttf"),
    ("NanumGothic:k-gothic:Dotum:Gulim:lang-ko_kr", "", "", "", "NanumGothic.ttf"),
    ("NanumGothicBold:NanumGothic:k-gothic:lang-ko_kr", "", "Bold", "", "NanumGothicBold.ttf"),
    ("NanumMyeongjo:k-batang:Batang", "", "", "", "NanumMyeongjo.ttf"),
    ("NanumMyeongjoBold:NanumMyeongjo:k-batang", "", "Bold", "", "NanumMyeongjoBold.ttf"),
    ("NanumBarunGothic", "", "", "", "NanumBarunGothic.ttf"),
    ("NanumBarunGothicBold:NanumBarunGothic", "", "Bold", "", "NanumBarunGothicBold.ttf"),
    ("Monotype Sorts:wenax-mtsorts", "", "", "", "D050000L.otf"),
    # The TeX fonts equations are typeset in, found by their own names.
    ("cmex10", "", "", "", "cmex10.ttf"),
    ("cmmi10", "", "", "", "cmmi10.ttf"),
    ("cmr10", "", "", "", "cmr10.ttf"),
    ("cmsy10", "", "", "", "cmsy10.ttf"),
    ("dsrom10", "", "", "", "dsrom10.ttf"),
    ("esint10", "", "", "", "esint10.ttf"),
    ("eufm10", "", "", "", "eufm10.ttf"),
    ("msam10", "", "", "", "msam10.ttf"),
    ("msbm10", "", "", "", "msbm10.ttf"),
    ("rsfs10", "", "", "", "rsfs10.ttf"),
    ("stmary10", "", "", "", "stmary10.ttf"),
    ("wasy10", "", "", "", "wasy10.ttf"),
]

# The lines whose text is fixed, then the families that fall back on a generic family.
DEFAULTS_FIXED = [
    "Arial:Helvetica,sans-serif",
    "Calibri:sans-serif",
    "Courier New:Courier,monospace",
    "Times New Roman:Times,serif",
    "Courier:Courier New,monospace",
    "Helvetica:Arial,sans-serif",
    "Times:Times New Roman,serif",
    "Symbol:SymbolPS",
    "SymbolPS:Symbol",
    "MS Mincho:ＭＳ 明朝:Kochi Mincho:j-mincho,lang-ja_jp",
    "Arabic:lang-ar_ar",
    "David:lang-he_il,Times New Roman,Times,serif",
    "Verdana:Tahoma,Arial,Helvetica,sans-serif",
    "Tahoma:Verdana,Arial,Helvetica,sans-serif",
]

SANS = ["Agency", "Arial (W1)", "Arial Narrow", "Arial Rounded MT Bold", "Arial Unicode MS", "Bauhaus 93",
        "Century Gothic", "Eras Bold ITC", "Eras Demi ITC", "Eras Light ITC", "Eras Medium ITC",
        "Franklin Gothic Book", "Franklin Gothic Demi", "Franklin Gothic Heavy", "Franklin Gothic Medium",
        "FreeSans", "Frutiger", "Gill Sans MT", "Gill Sans Ultra Bold", "Humanist521 BT", "Humanist970 BT",
        "Humanist777 BT", "Humanist777 Blk BT", "Humanist777 Lt BT", "Impact", "Kristen ITC", "Lucida Sans",
        "Lucida Sans Unicode", "Myriad Pro", "Opulent", "SassoonCRInfant", "SassoonCRInfantMedium",
        "SassoonPrimaryInfant", "SassoonPrimaryType", "Staccato222 BT", "AvantGarde", "Chicago"]
SERIF = ["Albertus (W1)", "Albertus Xb (W1)", "Algerian", "Antique Olv (W1)", "Baskerville Old Face", "Bell MT",
         "Blackadder", "Bodoni MT", "Book Antiqua", "Bookman Old Style", "Bradley Hand ITC", "Brush Sript MT",
         "Calisto MT", "Castellar", "Centaur", "Century", "Century Schoolbook", "Chiller", "Cooper Black",
         "Coronet (W1)", "Edwardian Script ITC", "Elephant", "Forte", "Freestyle Script", "Garamond",
         "Garamond (W1)", "Georgina", "Goudy Old Style", "Minion", "Mistral", "Palatino Linotype", "Papyrus",
         "Pristina", "Rage Italic", "Rockwell", "Rockwell Extra Bold", "Times New (W1)", "Vladimir Script",
         "TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-BoldItalicMT",
         "TimesNewRomanPS-ItalicMT", "Bookman", "NewCenturySchlbk", "Palatino"]
MONO = ["Consolas", "Fixedsys", "Letter Gothic (W1)", "Lucida Console", "Lucida Sans Typewriter",
        "OCR A Extended"]
OTHER = [
    ("Aharoni", "lang-he_il,Arial,sans-serif"), ("Andalus", "lang-ar_ar,Arial,sans-serif"),
    ("Arabic Transparent", "lang-ar_ar"), ("Fixed Miriam Transparent", "lang-he_il,Courier New,monospace"),
    ("Rod", "lang-he_il,Courier New,monospace"), ("Rod Transparent", "lang-he_il,Courier New,monospace"),
    ("Traditional Arabic", "lang-ar_ar"), ("Latha", "lang-ta_in"),
    ("MS PMincho", "j-mincho,lang-ja_jp"), ("MS Gothic", "j-gothic,lang-ja_jp"), ("MS PGothic", "j-gothic,lang-ja_jp"),
    ("MS UI Gothic", "j-gothic,lang-ja_jp"), ("HG正楷書体-PRO", "j-mincho,lang-ja_jp"),
    ("HGSeikaishotaiPRO", "j-mincho,lang-ja_jp"),
    ("궁서", "k-batang,lang-ko_kr"), ("궁서체", "k-batang,lang-ko_kr"), ("돋움", "k-gothic,lang-ko_kr"),
    ("돋움체", "k-gothic,lang-ko_kr"), ("바탕", "k-batang,lang-ko_kr"), ("바탕체", "k-batang,lang-ko_kr"),
    ("굴림", "k-gothic,lang-ko_kr"), ("굴림체", "k-gothic,lang-ko_kr"), ("나눔고딕", "NanumGothic,k-gothic,lang-ko_kr"),
    ("나눔명조", "NanumMyeongjo,k-batang,lang-ko_kr"), ("맑은 고딕", "k-gothic,lang-ko_kr"),
    ("Gungsuh", "k-batang,lang-ko_kr"), ("GungsuhChe", "k-batang,lang-ko_kr"), ("Dotum", "k-gothic,lang-ko_kr"),
    ("DotumChe", "k-gothic,lang-ko_kr"), ("Batang", "k-batang,lang-ko_kr"), ("Haansoft Batang", "k-batang,lang-ko_kr"),
    ("BatangChe", "k-batang,lang-ko_kr"),
    ("Gulim", "k-gothic,lang-ko_kr"), ("GulimChe", "k-gothic,lang-ko_kr"), ("NanumGothic", "k-gothic,lang-ko_kr"),
    ("NanumMyungjo", "NanumMyeongjo,k-batang,lang-ko_kr"), ("Malgun Gothic", "k-gothic,lang-ko_kr"),
    ("한양신명조", "k-batang,lang-ko_kr"), ("함초롬바탕", "k-batang,lang-ko_kr"), ("함초롬돋움", "k-gothic,lang-ko_kr"),
    ("휴먼명조", "k-batang,lang-ko_kr"), ("신명 신명조", "k-batang,lang-ko_kr"),
    ("중고딕", "k-gothic,lang-ko_kr"), ("한양중고딕", "k-gothic,lang-ko_kr"), ("휴먼고딕", "k-gothic,lang-ko_kr"),
    ("宋体", "lang-zh_cn"), ("SimSun", "lang-zh_cn"),
]


def library_line(names, style, weight, coverage, location):
    return ",".join([names, style, "", weight, "", coverage, location])


def text():
    lines = [HEADER, "[Library]"]
    lines += [library_line(*row) for row in SHIPPED]
    lines.append("# Fonts of host directories.")
    lines += [library_line(*row) for row in HOST]
    lines += ["", "[Defaults]"]
    lines += DEFAULTS_FIXED
    lines += ["%s:sans-serif" % n for n in SANS]
    lines += ["%s:serif" % n for n in SERIF]
    lines += ["%s:monospace" % n for n in MONO]
    lines += ["%s:%s" % row for row in OTHER]
    lines.append("*:sans-serif")
    return "\n".join(lines) + "\n"
