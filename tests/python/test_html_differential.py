"""HtmlReader against html5lib (scripting enabled) as an independent oracle.

The reader's output must equal html5lib's text nodes under the html element,
joined with one space, after the same script/style pre-pass. Until the Python
module can read files, the reader is run through the C++ test driver
`html_to_text` (built with the C++ tests); set PELLOMANTIX_HTML_TO_TEXT to its
path, or build it under build/*/tests/cpp/.

html5lib 1.1 follows the standard as of 2020. Cases where the current standard
differs are listed in EXCLUDED with the rule that decides them; they are checked
against the current rule in the C++ tests instead.
"""
import glob
import os
import pathlib
import random
import subprocess

import pytest

html5lib = pytest.importorskip("html5lib")

ROOT = pathlib.Path(__file__).resolve().parents[2]
PYTHON_DOC = pathlib.Path("/usr/share/doc/python3-doc/html")
SAMPLE_SIZE = 60


def find_driver():
    explicit = os.environ.get("PELLOMANTIX_HTML_TO_TEXT")
    if explicit:
        return explicit if os.access(explicit, os.X_OK) else None
    found = glob.glob(str(ROOT / "build" / "*" / "tests" / "cpp" / "html_to_text"))
    # Prefer a build without sanitizers: it is the quickest to start.
    found.sort(key=lambda p: ("san" in pathlib.Path(p).parts[-4], p))
    return found[0] if found else None


DRIVER = find_driver()
pytestmark = pytest.mark.skipif(
    DRIVER is None,
    reason="html_to_text driver not found: build the C++ tests "
    "(-DPELLOMANTIX_BUILD_TESTS=ON) or set PELLOMANTIX_HTML_TO_TEXT",
)


def strip_tag_blocks(text: str, tag: str) -> str:
    """The reader's textual pre-pass, on ASCII-case-folded copies of the patterns."""
    opening, closing = "<" + tag, "</" + tag + ">"
    folded = text.translate(str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"))
    out, pos = [], 0
    while len(text) - pos >= len(opening):
        i = folded.find(opening, pos)
        if i < 0:
            break
        out.append(text[pos:i])
        j = folded.find(closing, i)
        if j < 0:
            return "".join(out)
        pos = j + len(closing)
    out.append(text[pos:])
    return "".join(out)


def oracle_text(source: str) -> str:
    stripped = strip_tag_blocks(strip_tag_blocks(source, "script"), "style")
    # Decoding drops a byte-order mark; html5lib only does that for bytes input.
    stripped = stripped.removeprefix("\ufeff")
    root = html5lib.parse(stripped, treebuilder="etree", namespaceHTMLElements=False, scripting=True)
    texts = []
    stack = [(root, False)]
    # Iterative walk: element text, then children, each followed by its tail.
    while stack:
        element, tail_only = stack.pop()
        if tail_only:
            if element.tail:
                texts.append(element.tail)
            continue
        if isinstance(element.tag, str) and element.text:
            texts.append(element.text)
        for child in reversed(list(element)):
            stack.append((child, True))
            stack.append((child, False))
    return " ".join(texts)


def reader_text(path: pathlib.Path) -> str:
    result = subprocess.run([DRIVER, str(path)], capture_output=True, check=True)
    return result.stdout.decode("utf-8")


# (name, HTML source). Names are what EXCLUDED refers to.
CASES = [
    ("plain_text", "hello world"),
    ("empty", ""),
    ("whitespace_only", " \n\t "),
    ("nested_inline", "<p>Hello <b>big</b> world</p>"),
    ("worked_a_b_c", "a<b>b</b>c"),
    ("doctype_and_comment", "<!DOCTYPE html><!-- c --><html><body>x</body></html><!-- after -->"),
    ("title_only", "<title>The title</title>"),
    ("title_with_markup", "<title>a <b>b</b> &amp; c</title>"),
    ("textarea_rcdata", "<textarea>\n<b>x</b> &lt; y</textarea>"),
    ("textarea_skips_first_newline", "<textarea>\n\nline</textarea>"),
    ("pre_skips_first_newline", "<pre>\nfirst\nsecond</pre>"),
    ("listing_skips_first_newline", "<listing>\nx</listing>"),
    ("pre_newline_reference", "<pre>&#10;x</pre>"),
    ("xmp_rawtext", "<xmp><b>not bold</b> &amp;</xmp>"),
    ("iframe_rawtext", "<iframe><p>inside</p></iframe>after"),
    ("noembed_rawtext", "<noembed><i>x</i></noembed>"),
    ("noframes_rawtext", "<noframes><i>x</i></noframes>y"),
    ("noscript_body", "<noscript><b>x</b></noscript>"),
    ("noscript_head", "<head><noscript><link rel=x><b>y</b></noscript></head><body>z"),
    ("plaintext", "<p>a<plaintext>b</plaintext><i>c</i>"),
    ("stray_text_in_table", "<table>x<tr><td>y</td></tr>z</table>"),
    ("whitespace_in_table", "<table> <tr> <td>a</td> </tr> </table>"),
    ("table_text_merges_before_table", "<div>a<table>b</table></div>"),
    ("p_table_no_quirks", "<!DOCTYPE html><p>x<table>y</table>"),
    ("p_table_quirks", "<p>x<table>y</table>"),
    ("nested_tables", "<table><td><table><td>a</table>b</table>"),
    ("table_caption", "<table><caption>cap<td>cell</table>"),
    ("table_colgroup_text", "<table><colgroup> x <col></colgroup></table>"),
    ("table_implied_tbody", "<table><tr><td>1<td>2<tr><td>3</table>"),
    ("table_th_td_mix", "<table><th>h<td>d</table>"),
    ("table_form", "<table><form><tr><td>x</td></tr></form></table>"),
    ("table_hidden_input", "<table><input type=hidden>a<input type=text>b</table>"),
    ("table_style_in_table", "<table><style>s</style><tr><td>x</table>"),
    ("table_end_cell_implicit", "<table><tr><td>a</tr><tr><td>b</table>"),
    ("misnested_b_i", "<b>1<i>2</b>3</i>4"),
    ("misnested_b_p", "<b>1<p>2</b>3</p>4"),
    ("misnested_a_div", "<a>1<div>2</a>3</div>"),
    ("nested_a", "<a>1<a>2</a>3</a>"),
    ("adoption_many_formatting", "<b><i><u><s><em>x<div>y</b>z</div>"),
    ("adoption_furthest_block_table", "<table><tr><td><b>x<div>y</b>z</td></tr></table>"),
    ("adoption_deep_inner_loop", "<a><b><c><d><e><f><g><div>x</a>y"),
    ("noahs_ark", "<b><b><b><b>x</b></b></b></b><p>y"),
    ("reconstruct_after_p", "<p><b>x</p><p>y</p>"),
    ("reconstruct_in_li", "<ul><li><i>a<li>b</ul>c"),
    ("nobr_nested", "<nobr>a<nobr>b</nobr>c"),
    ("font_color", "<font color=red>x<p>y</font>z"),
    ("implied_p_end", "<p>a<div>b</div>c"),
    ("implied_li_end", "<ul><li>a<li>b</ul>"),
    ("implied_dd_dt", "<dl><dt>a<dd>b<dt>c</dl>"),
    ("end_p_without_start", "a</p>b"),
    ("end_br", "a</br>b"),
    ("headings_misnested", "<h1>a<h2>b</h1>c"),
    ("stray_end_tags", "</div></span>a</b>b</i>"),
    ("button_in_button", "<button>a<button>b</button>c"),
    ("ruby", "<ruby>a<rb>b<rt>c<rp>d</ruby>"),
    ("form_in_form", "<form>a<form>b</form>c</form>"),
    ("li_in_div", "<li>a<div><li>b</div>"),
    ("applet_marker", "<b>x<applet>y</b>z</applet>w"),
    ("object_marker", "<object><b>x</object>y"),
    ("marquee", "<marquee>m</marquee>"),
    ("image_to_img", "a<image>b"),
    ("hr_void", "a<hr>b"),
    ("br_void", "a<br>b"),
    ("void_self_closing_ignored", "<div/>x</div>y"),
    ("svg_text", "<svg><text>a</text></svg>b"),
    ("svg_foreign_object", "<svg><foreignObject><p>a</p></foreignObject></svg>b"),
    ("svg_title_html", "<svg><title><b>t</b></title></svg>"),
    ("svg_breakout_p", "<svg><g><p>x</p></g></svg>"),
    ("svg_breakout_font_color", "<svg><font color=x>y</font></svg>"),
    ("svg_font_no_breakout", "<svg><font>y</font></svg>z"),
    ("svg_cdata", "<svg><![CDATA[a<b>c]]></svg>"),
    ("html_cdata_is_comment", "a<![CDATA[b]]>c"),
    ("svg_self_closing", "<svg><path/>a</svg>"),
    ("svg_end_tag_case", "<svg><clipPath>a</clippath>b</svg>c"),
    ("math_text_integration", "<math><mi>x</mi><mo><b>+</b></mo></math>"),
    ("math_annotation_xml_html", '<math><annotation-xml encoding="text/html"><p>a</p></annotation-xml></math>'),
    ("math_annotation_xml_svg", "<math><annotation-xml><svg><desc>d</desc></svg></annotation-xml></math>"),
    ("math_mglyph", "<math><mi><mglyph>g</mglyph></mi></math>"),
    ("foreign_end_p", "<svg></p>x</svg>"),
    ("foreign_nul", "<svg>a\x00b</svg>"),
    ("entity_with_semicolon", "a &amp; b &lt;c&gt; &copy;"),
    ("entity_without_semicolon", "&amp &lt &copy &notit; &notin;"),
    ("entity_unknown", "&bogus; &;"),
    ("entity_longest_match", "&notinva &ampx"),
    ("entity_numeric", "&#65;&#x42;&#X43;&#0;&#x110000;&#xD800;&#128;&#x9F;&#13;"),
    ("entity_numeric_no_semicolon", "&#65b &#x41g"),
    ("entity_numeric_no_digits", "&#; &#x; &#xg"),
    ("entity_in_title", "<title>&lt;x&gt;</title>"),
    ("entity_multi_codepoint", "&NotEqualTilde; &fjlig;"),
    ("attribute_entity_not_output", '<img alt="&amp;x">t'),
    ("attribute_legacy_entity", '<a href="?a=1&copy=2">x</a>'),
    ("crlf", "a\r\nb\rc\n\rd"),
    ("crlf_in_textarea", "<textarea>\r\nx\r\ny</textarea>"),
    ("nul_in_body", "a\x00b"),
    ("nul_in_textarea", "<textarea>a\x00b</textarea>"),
    ("nul_in_table", "<table>\x00x</table>"),
    ("nul_before_html", "\x00a"),
    ("bom_at_start", "\ufeffx"),
    ("text_after_html", "<html><body>a</body></html>b"),
    ("whitespace_after_html", "<html><body>a</body></html>\n"),
    ("comment_after_body", "<body>a</body><!--c-->b"),
    ("comments_split_text", "a<!--x-->b<!---->c<!-->d"),
    ("bogus_comment", "a<?php x ?>b</ y>c"),
    ("comment_eof", "a<!--b"),
    ("comment_bang_end", "a<!--b--!>c"),
    ("lt_not_tag", "a < b <1 </ c"),
    ("eof_in_tag", "a<div class="),
    ("eof_after_lt", "a<"),
    ("eof_after_lt_slash", "a</"),
    ("attributes_duplicate", '<input type=hidden type=text><table><input type=text type=hidden>x</table>'),
    ("attribute_quotes", "<div a='1' b=\"2\" c=3 d>x</div>"),
    ("frameset", "<frameset><frame></frameset>x"),
    ("frameset_after_text", "x<frameset></frameset>"),
    ("body_in_body", "<body>a<body>b"),
    ("head_after_body", "<body>a<head>b"),
    ("meta_after_head", "<head></head><meta><title>t</title>x"),
    ("script_removed", "a<script>b</script>c"),
    ("style_removed", "a<style>b</style>c"),
    ("unclosed_script", "<p>A</p><script>never closed<p>B</p>"),
    ("scripts_prefix", "<p>A</p><scripts>x</scripts><p>B</p>"),
    ("style_script_nesting", "<style>a<script>b</style>c</script>d"),
    ("script_in_svg_removed", "<svg><script>x</script>y</svg>"),
    ("whitespace_nodes_between_elements", "<div> <p>a</p> <p>b</p> </div>"),
    ("non_ascii", "<p>Grüße, 世界 😀</p>"),
    ("unknown_elements", "<my-el>a<x-y>b</my-el>c"),
    ("custom_end_tag_mismatch", "<foo>a</bar>b</foo>c"),
    ("deep_divs", "<div>" * 200 + "x" + "</div>" * 200),
]

# Cases where html5lib 1.1 (2020) and the current standard disagree, with the
# current rule. The C++ tests check these against the current rule.
EXCLUDED = {
    "template_contents": "a template element's contents go to its template contents (a separate "
    "fragment), not to its children, so the walk of the root element does not reach them; "
    "html5lib 1.1 makes them children.",
    "declarative_shadow_root": "a <template shadowrootmode=open|closed> on a valid shadow host "
    "attaches a declarative shadow root: the template is not inserted, its contents become the "
    "host's shadow root, and the texts around it are adjacent (one text node).",
    "select_allows_markup": "there are no in-select insertion modes any more: inside <select> "
    "start tags follow the in-body rules, so <p> and <b> are kept as elements.",
    "select_nested_closes": "inside <select>, elements such as div are kept, so text before and "
    "after them stays in separate text nodes; a nested <select> start tag closes the open select.",
    "search_element_closes": "search is a special element in the lists of the in-body rules: "
    "</search> generates implied end tags and pops to the search element.",
    "special_elements_list": "figcaption, hgroup, keygen, main, search, source, summary, template "
    "and track are special elements (html5lib 1.1 lacks them), so the any-other-end-tag walk stops "
    "at them.",
    "foreign_end_br_p_break_out": "in foreign content an end tag br or p pops to a MathML text "
    "integration point, an HTML integration point or an HTML element and is reprocessed by the "
    "insertion mode (html5lib 1.1 does not implement this rule).",
    "newline_skip_needs_next_token": "after <pre>, <listing> and <textarea> only a line feed that "
    "is the very next token is dropped; html5lib drops the first line feed even after other tokens.",
    "table_whitespace_in_fostered_element": "in the in-table mode characters switch to in-table "
    "text only when the current node is table, tbody, template, tfoot, thead or tr; inside a "
    "foster-parented element they take the in-body rules, which reconstruct the active formatting "
    "elements for whitespace too (html5lib sends whitespace to in-table text regardless).",
    "frameset_whitespace_per_character": "in the frameset modes whitespace characters are "
    "inserted one by one and other characters ignored; html5lib drops a whole run of characters "
    "that has non-whitespace in it.",
}

EXCLUDED_CASES = [
    ("template_contents", "<template>a<b>b</b></template>c"),
    ("declarative_shadow_root", "<div>a<template shadowrootmode=open>b</template>c</div>"),
    ("select_allows_markup", "<select><b>x</b><option>y<p>z</select>w"),
    ("select_nested_closes", "<select><option>a<div>b</div><select>c"),
    ("search_element_closes", "<search>a<p>b</search>c"),
    ("special_elements_list", "<x-a><summary>a</x-a>b"),
    ("foreign_end_br_p_break_out", "<math></br><![CDATA[d]]>"),
    ("newline_skip_needs_next_token", "<pre></x>\nx</pre>"),
    ("table_whitespace_in_fostered_element", "<table><u><col><dl>\n </body>x"),
    ("frameset_whitespace_per_character", "<frameset>a b</frameset>"),
]


def check(tmp_path, source: str):
    path = tmp_path / "case.html"
    path.write_bytes(source.encode("utf-8", "surrogatepass"))
    assert reader_text(path) == oracle_text(source)


@pytest.mark.parametrize("name,source", CASES, ids=[c[0] for c in CASES])
def test_snippet_matches_html5lib(tmp_path, name, source):
    check(tmp_path, source)


def test_excluded_cases_are_listed():
    assert {name for name, _ in EXCLUDED_CASES} == set(EXCLUDED)
    assert not set(EXCLUDED) & {name for name, _ in CASES}


@pytest.mark.parametrize("name,source", EXCLUDED_CASES, ids=[c[0] for c in EXCLUDED_CASES])
def test_excluded_case_really_differs(tmp_path, name, source):
    # An exclusion that no longer differs should move back into CASES.
    path = tmp_path / "case.html"
    path.write_bytes(source.encode("utf-8"))
    assert reader_text(path) != oracle_text(source)


def python_doc_sample():
    files = sorted(PYTHON_DOC.rglob("*.html"))
    return random.Random(20261218).sample(files, min(SAMPLE_SIZE, len(files)))


@pytest.mark.skipif(not PYTHON_DOC.is_dir(), reason="python3-doc is not installed")
@pytest.mark.parametrize("index", range(SAMPLE_SIZE))
def test_python_doc_page_matches_html5lib(index):
    sample = python_doc_sample()
    if index >= len(sample):
        pytest.skip("fewer python3-doc pages than the sample size")
    path = sample[index]
    source = path.read_bytes().decode("utf-8")
    assert reader_text(path) == oracle_text(source), str(path)
