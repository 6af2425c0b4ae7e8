//! The `#[derive(Error)]` macro of [`morvane`](https://docs.rs/morvane):
//! depend on `morvane` and use it as `morvane::Error`, documented there.

// The entry point and the token bridge; how they work is told in
// docs/design.md ("How the output crosses back"). All of the derive's logic
// lives in the C++ core (core/src).

// Where the compiler has the error-request API, `provide!` keeps the
// generated `provide` methods, and the expansion may use the API whether or
// not the user's crate enables it (derive/provide_probe.rs).
#![cfg_attr(morvane_provide, feature(allow_internal_unstable))]
#![cfg_attr(morvane_provide, allow(internal_features))]

extern crate proc_macro;

mod provide;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write as _;
use std::str::FromStr as _;

const MAGIC: u32 = 0x314e_564d; // "MVN1", the input's
const OUTPUT_MAGIC: u32 = 0x324e_564d; // "MVN2"

// Record kinds.
const GROUP_OPEN: u8 = 0;
const GROUP_CLOSE: u8 = 1;
const IDENT: u8 = 2;
const PUNCT: u8 = 3;
const LITERAL: u8 = 4;
const TEXT: u8 = 5;
const INPUT: u8 = 6;
const INPUT_AT: u8 = 7;

// Derived span kinds.
const SPAN_CALL_SITE: u8 = 0;
const SPAN_LOCATED: u8 = 1;
const SPAN_JOINED: u8 = 2;
const SPAN_MIXED_SITE: u8 = 3;

// Header flags. Bit 0, "the host can join spans", stays clear: `Span::join`
// is unstable, so on a stable compiler joining is never available. The core
// then uses the fallback span of each "joined" entry.
const FLAGS: u32 = 0;

extern "C" {
    fn morvane_derive_error(
        input: *const u8,
        input_len: usize,
        out: *mut *mut u8,
        out_len: *mut usize,
    ) -> i32;
    fn morvane_free(out: *mut u8, out_len: usize);
}

#[proc_macro_derive(Error, attributes(backtrace, error, from, location, source))]
#[cfg_attr(morvane_provide, allow_internal_unstable(error_generic_member_access))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    // The bridge is written not to panic on any output; the catch is a last
    // guard so that even a fault in it reaches the user as a compile error.
    let result = match std::panic::catch_unwind(move || expand(input)) {
        Ok(result) => result,
        Err(_) => Err("the token bridge panicked".into()),
    };
    match result {
        Ok(tokens) => tokens,
        Err(reason) => internal_error(&reason),
    }
}

// The runtime's `provide!` (provide.rs), which generated code names through
// the runtime.
#[doc(hidden)]
#[proc_macro]
#[cfg_attr(morvane_provide, allow_internal_unstable(error_generic_member_access))]
pub fn provide(input: TokenStream) -> TokenStream {
    provide::provide(input, cfg!(morvane_provide))
}

// Everything the bridge owns lives here, in `expand`: the functions that do
// the work own nothing that needs dropping, so that this crate's
// unoptimised build has no cleanup code around each of their calls.
fn expand(stream: TokenStream) -> Result<TokenStream, String> {
    // Made at compile time: a struct built field by field would need
    // cleanup code for the fields made so far around each later one.
    let mut input = const {
        Input {
            bytes: Vec::new(),
            spans: Vec::new(),
            trees: Vec::new(),
            literals: Vec::new(),
            ident_starts: Vec::new(),
            ident_chars: Vec::new(),
        }
    };
    let mut walk = Vec::new();
    encode_input(stream, &mut input, &mut walk)?;
    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len: usize = 0;
    // SAFETY: the core reads `bytes` only within its length and writes the
    // two out-parameters; the buffer it returns is released below.
    let status = unsafe {
        morvane_derive_error(input.bytes.as_ptr(), input.bytes.len(), &mut out, &mut out_len)
    };
    let output = OutputBuffer { ptr: out, len: out_len };
    if status != 0 {
        return Err(fault("the core failed with status ", status as i64, ""));
    }
    let mut work = Output {
        spans: std::mem::take(&mut input.spans),
        stack: Vec::new(),
        top: Frame::new(Delimiter::None, Span::call_site()),
        literals: None,
        starts: None,
        chars: None,
    };
    decode_output(output.bytes()?, &input, &mut work)
}

// Owns the core's output buffer; releases it however decoding ends.
struct OutputBuffer {
    ptr: *mut u8,
    len: usize,
}

impl OutputBuffer {
    fn bytes(&self) -> Result<&[u8], String> {
        if self.ptr.is_null() {
            return Err("the core returned no output".into());
        }
        if self.len > isize::MAX as usize {
            return Err("the core's output length is impossible".into());
        }
        // SAFETY: the core hands over `len` initialised bytes at `ptr`,
        // which stay valid until `morvane_free`.
        Ok(unsafe { std::slice::from_raw_parts(self.ptr, self.len) })
    }
}

impl Drop for OutputBuffer {
    fn drop(&mut self) {
        if !self.ptr.is_null() {
            // SAFETY: `ptr`/`len` came from `morvane_derive_error`.
            unsafe { morvane_free(self.ptr, self.len) }
        }
    }
}

// `::core::compile_error! { "..." }`, every token at the call site (the
// default span of new tokens).
fn internal_error(reason: &str) -> TokenStream {
    let literal = Literal::string(&message(&[
        &"internal error in #[derive(Error)]: ",
        &reason,
        &"; please report this at the morvane issue tracker",
    ]));
    let mut tokens = Vec::with_capacity(7);
    for name in &["core", "compile_error"] {
        tokens.push(TokenTree::Punct(Punct::new(':', Spacing::Joint)));
        tokens.push(TokenTree::Punct(Punct::new(':', Spacing::Alone)));
        tokens.push(TokenTree::Ident(Ident::new(name, Span::call_site())));
    }
    tokens.push(TokenTree::Punct(Punct::new('!', Spacing::Alone)));
    let literal = TokenStream::from(TokenTree::Literal(literal));
    tokens.push(TokenTree::Group(Group::new(Delimiter::Brace, literal)));
    tokens.into_iter().collect()
}

// An error message: its parts as they display, joined. Every message is
// made here, through the one `write!` that token texts use too, and not by
// `format!` at each place: this crate is built unoptimised, and each
// `format!` is code of its own, with the formatting machinery it
// instantiates.
#[cold]
fn message(parts: &[&dyn std::fmt::Display]) -> String {
    let mut bytes = Vec::new();
    let mut i = 0;
    while i < parts.len() {
        let part = parts[i];
        if write!(ByteSink(&mut bytes), "{part}").is_err() {
            break;
        }
        i += 1;
    }
    match std::str::from_utf8(&bytes) {
        Ok(text) => String::from(text),
        Err(_) => String::from("an error message is not UTF-8"),
    }
}

// An error message with a number in it.
#[cold]
fn fault(before: &str, n: i64, after: &str) -> String {
    message(&[&before, &n, &after])
}

// An error message that ends with a text, quoted and escaped.
#[cold]
fn quoted_fault(before: &str, text: &str) -> String {
    message(&[&before, &"`", &text.escape_debug(), &"`"])
}

// ---- Input: host tokens to records --------------------------------------

// Appends `Display` output straight into the record buffer, so token texts
// need no string of their own.
struct ByteSink<'a>(&'a mut Vec<u8>);

impl std::fmt::Write for ByteSink<'_> {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        self.0.extend_from_slice(s.as_bytes());
        Ok(())
    }
}

fn put_u32(buf: &mut Vec<u8>, v: u32) {
    buf.extend_from_slice(&v.to_le_bytes());
}

fn patch_u32(buf: &mut [u8], at: usize, v: u32) -> Result<(), String> {
    match buf.get_mut(at..at + 4) {
        Some(slot) => {
            slot.copy_from_slice(&v.to_le_bytes());
            Ok(())
        }
        None => Err("input buffer bookkeeping failed".into()),
    }
}

// Writes a token's text with a u32 length before it.
fn put_text(buf: &mut Vec<u8>, token: &dyn std::fmt::Display) -> Result<(), String> {
    let len_at = buf.len();
    put_u32(buf, 0);
    let start = buf.len();
    if write!(ByteSink(buf), "{token}").is_err() {
        return Err("cannot write a token's text".into());
    }
    match u32::try_from(buf.len() - start) {
        Ok(len) => patch_u32(buf, len_at, len),
        Err(_) => Err("a token's text is too long".into()),
    }
}

fn delimiter_code(d: Delimiter) -> u8 {
    match d {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

// What the host gave, kept for rebuilding the output: the records, every
// span in record order, and what it takes to check output texts against
// texts the compiler itself produced.
struct Input {
    bytes: Vec<u8>,
    spans: Vec<Span>,
    // Every token tree of the input in record order (a group before its
    // contents), for the output's handles.
    trees: Vec<TokenTree>,
    // Each literal of the input.
    literals: Vec<Text>,
    // Each non-ASCII character of the input's identifiers: those that start
    // one, and all of them.
    ident_starts: Vec<Text>,
    ident_chars: Vec<Text>,
}

// The length of a UTF-8 character from its first byte (0xC0 or above).
fn utf8_len(first: u8) -> usize {
    if first >= 0xF0 {
        4
    } else if first >= 0xE0 {
        3
    } else {
        2
    }
}

// A text in the input's records: its byte range in `bytes`, and the index
// in `trees` of the token it is (a literal) or is part of (an identifier).
struct Text {
    start: usize,
    end: usize,
    tree: usize,
}

// Walks the stream with an explicit stack (deep nesting must not exhaust
// the native stack) and pushes every span in record order, into `input`
// (empty) and `stack` (empty), which the caller owns (see `expand`).
fn encode_input(
    stream: TokenStream,
    input: &mut Input,
    stack: &mut Vec<proc_macro::token_stream::IntoIter>,
) -> Result<(), String> {
    stack.push(stream.into_iter());
    let buf = &mut input.bytes;
    buf.reserve(4096);
    let spans = &mut input.spans;
    let trees = &mut input.trees;
    let literals = &mut input.literals;
    let ident_starts = &mut input.ident_starts;
    let ident_chars = &mut input.ident_chars;
    put_u32(buf, MAGIC);
    put_u32(buf, FLAGS);
    let count_at = buf.len();
    put_u32(buf, 0);
    let mut records: u64 = 0;
    while let Some(iter) = stack.last_mut() {
        // Each token is kept at once and read where it is kept, so that
        // none is owned here across a call.
        let at = trees.len();
        match iter.next() {
            Some(tree) => trees.push(tree),
            None => {
                stack.pop();
                if !stack.is_empty() {
                    buf.push(GROUP_CLOSE);
                    records += 1;
                }
                continue;
            }
        }
        records += 1;
        match &trees[at] {
            TokenTree::Group(group) => {
                buf.push(GROUP_OPEN);
                buf.push(delimiter_code(group.delimiter()));
                spans.push(group.span());
                spans.push(group.span_open());
                spans.push(group.span_close());
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                buf.push(IDENT);
                let raw_at = buf.len();
                buf.push(0);
                let text_at = buf.len() + 4;
                put_text(buf, ident)?;
                // A raw identifier displays as `r#name`; the record holds
                // the name and the flag.
                let end = buf.len();
                if end >= text_at + 2 && buf[text_at] == b'r' && buf[text_at + 1] == b'#' {
                    let mut i = text_at;
                    while i + 2 < end {
                        buf[i] = buf[i + 2];
                        i += 1;
                    }
                    buf.truncate(end - 2);
                    patch_u32(buf, text_at - 4, (end - 2 - text_at) as u32)?;
                    buf[raw_at] = 1;
                }
                // The text is UTF-8: a byte from 0xC0 up starts a character
                // of more than one.
                let (end, mut i) = (buf.len(), text_at);
                while i < end {
                    let c = buf[i];
                    if c >= 0xC0 {
                        let len = utf8_len(c);
                        if i == text_at {
                            ident_starts.push(Text { start: i, end: i + len, tree: at });
                        }
                        ident_chars.push(Text { start: i, end: i + len, tree: at });
                        i += len;
                    } else {
                        i += 1;
                    }
                }
                spans.push(ident.span());
            }
            TokenTree::Punct(punct) => {
                buf.push(PUNCT);
                let ch = punct.as_char();
                buf.push(if ch.is_ascii() { ch as u8 } else { 0 });
                buf.push(u8::from(punct.spacing() == Spacing::Joint));
                spans.push(punct.span());
            }
            TokenTree::Literal(literal) => {
                buf.push(LITERAL);
                let start = buf.len() + 4;
                put_text(buf, literal)?;
                spans.push(literal.span());
                literals.push(Text { start, end: buf.len(), tree: at });
            }
        }
    }
    let (Ok(records), Ok(_)) = (u32::try_from(records), u32::try_from(spans.len())) else {
        return Err("the item has too many tokens".into());
    };
    patch_u32(buf, count_at, records)
}

// ---- Output: records to host tokens -------------------------------------
//
// Cargo builds proc macros without optimisation unless the user's profile
// asks for it, so this half runs about as written, once per output token:
// one length check per record, then plain slice indexing (built into the
// language, not a call); no iterator or `Option` chains in the loop, each
// of which would be a real call per token. The C++ core, compiled
// with optimisation, does the heavy work.

struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    #[inline(always)]
    fn left(&self) -> usize {
        self.bytes.len() - self.pos
    }
    // The next byte; the caller has checked that it is there.
    #[inline(always)]
    fn byte(&mut self) -> u8 {
        let b = self.bytes[self.pos];
        self.pos += 1;
        b
    }
    // The next four bytes, little-endian; the caller has checked them.
    // A call, not inlined: a dozen copies of it in `decode_output` cost
    // this crate's compile more than the calls cost an expansion.
    fn word(&mut self) -> u32 {
        let (b, p) = (self.bytes, self.pos);
        self.pos = p + 4;
        b[p] as u32 | (b[p + 1] as u32) << 8 | (b[p + 2] as u32) << 16 | (b[p + 3] as u32) << 24
    }
    fn u32(&mut self) -> Result<u32, String> {
        if self.left() < 4 {
            return Err(truncated(self.pos));
        }
        Ok(self.word())
    }
    // A u32 length and that many bytes of UTF-8.
    fn text(&mut self) -> Result<&'a str, String> {
        if self.left() < 4 {
            return Err(truncated(self.pos));
        }
        let len = self.word() as usize;
        if self.left() < len {
            return Err(truncated(self.pos));
        }
        let start = self.pos;
        self.pos += len;
        match std::str::from_utf8(&self.bytes[start..self.pos]) {
            Ok(text) => Ok(text),
            Err(_) => Err("token text is not UTF-8".into()),
        }
    }
    // A u32 length, that many bytes of UTF-8, then a u32 span id.
    fn text_and_span(&mut self) -> Result<(&'a str, u32), String> {
        if self.left() < 4 {
            return Err(truncated(self.pos));
        }
        let len = self.word() as usize;
        if self.left() < len || self.left() - len < 4 {
            return Err(truncated(self.pos));
        }
        let start = self.pos;
        self.pos += len;
        let Ok(text) = std::str::from_utf8(&self.bytes[start..self.pos]) else {
            return Err("token text is not UTF-8".into());
        };
        Ok((text, self.word()))
    }
}

#[cold]
fn truncated(pos: usize) -> String {
    fault("output truncated at byte ", pos as i64, "")
}

#[cold]
fn bad_span(id: u32, spans: usize) -> String {
    message(&[&"span id ", &id, &" out of range (", &spans, &" spans)"])
}

// The contents of one group being rebuilt (or of the whole output): streams
// made so far, and the trees built one by one since the last of them.
struct Frame {
    delimiter: Delimiter,
    span: Span,
    parts: Vec<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Frame {
    fn new(delimiter: Delimiter, span: Span) -> Frame {
        Frame { delimiter, span, parts: Vec::new(), trees: Vec::new() }
    }
    // Turns the trees built one by one into a stream, in place.
    fn flush(&mut self) {
        if !self.trees.is_empty() {
            let trees = std::mem::take(&mut self.trees);
            self.parts.push(trees.into_iter().collect());
        }
    }
    fn finish(mut self) -> TokenStream {
        // The common cases take one step: only trees, or only one stream.
        if self.parts.is_empty() {
            return self.trees.into_iter().collect();
        }
        self.flush();
        if self.parts.len() == 1 {
            if let Some(only) = self.parts.pop() {
                return only;
            }
        }
        self.parts.into_iter().collect()
    }
}

// What rebuilding the output works with, owned by `expand`: the spans (the
// input's, then the derived ones), the open groups' frames, and indexes of
// the input's texts, each built on the first text that needs it.
struct Output {
    spans: Vec<Span>,
    stack: Vec<Frame>,
    top: Frame,
    literals: Option<TextIndex>,
    starts: Option<TextIndex>,
    chars: Option<TextIndex>,
}

fn decode_output(bytes: &[u8], input: &Input, work: &mut Output) -> Result<TokenStream, String> {
    let mut r = Reader { bytes, pos: 0 };
    let trees = &input.trees;
    let spans = &mut work.spans;
    let stack = &mut work.stack;
    let top = &mut work.top;
    let mut texts = KnownTexts {
        input,
        literals: &mut work.literals,
        starts: &mut work.starts,
        chars: &mut work.chars,
    };
    if r.u32()? != OUTPUT_MAGIC {
        return Err("output has a bad magic number".into());
    }

    let entries = r.u32()? as usize;
    // Each entry takes 13 bytes; a count the buffer cannot hold is corrupt.
    if entries > r.left() / 13 {
        return Err(fault("output claims ", entries as i64, " span entries"));
    }
    spans.reserve(entries);
    let mut e = 0;
    while e < entries {
        e += 1;
        let kind = r.byte();
        let (a, b, c) = (r.word() as usize, r.word() as usize, r.word() as usize);
        // Entries refer only to spans before them.
        let known = spans.len();
        let refs_ok = match kind {
            SPAN_LOCATED => a < known && b < known,
            SPAN_JOINED => a < known && b < known && c < known,
            _ => true,
        };
        if !refs_ok {
            return Err(fault("span entry ", known as i64, " refers to a later span"));
        }
        let span = match kind {
            SPAN_CALL_SITE => Span::call_site(),
            // At `a`'s location, resolving names as `b` does.
            SPAN_LOCATED => spans[b].located_at(spans[a]),
            // Joining is unavailable on this host (see FLAGS): `c` stands in.
            SPAN_JOINED => spans[c],
            SPAN_MIXED_SITE => Span::mixed_site(),
            other => return Err(fault("unknown span entry kind ", other as i64, "")),
        };
        spans.push(span);
    }
    let spans: &[Span] = spans;

    let records = r.u32()? as usize;
    // The smallest record takes one byte.
    if records > r.left() {
        return Err(fault("output claims ", records as i64, " records"));
    }
    let mut n = 0;
    while n < records {
        n += 1;
        if r.left() == 0 {
            return Err(truncated(r.pos));
        }
        let tree = match r.byte() {
            TEXT => {
                // Source text of whole token trees at the call site: the
                // compiler's lexer makes the tokens, which carry the call
                // site as their span. The core writes only text that lexes.
                let text = r.text()?;
                if text.is_empty() {
                    return Err("empty text run".into());
                }
                top.flush();
                let Ok(stream) = TokenStream::from_str(text) else {
                    return Err(quoted_fault("text run does not lex: ", text));
                };
                top.parts.push(stream);
                continue;
            }
            INPUT => {
                if r.left() < 4 {
                    return Err(truncated(r.pos));
                }
                let index = r.word() as usize;
                if index >= trees.len() {
                    return Err(fault("input handle ", index as i64, " out of range"));
                }
                trees[index].clone()
            }
            INPUT_AT => {
                if r.left() < 8 {
                    return Err(truncated(r.pos));
                }
                let (index, id) = (r.word() as usize, r.word());
                if index >= trees.len() {
                    return Err(fault("input handle ", index as i64, " out of range"));
                }
                if id as usize >= spans.len() {
                    return Err(bad_span(id, spans.len()));
                }
                let mut tree = trees[index].clone();
                if let TokenTree::Group(_) = tree {
                    return Err("input handle to a group at another span".into());
                }
                tree.set_span(spans[id as usize]);
                tree
            }
            GROUP_OPEN => {
                // u8 delimiter, three span ids (whole, open, close).
                if r.left() < 13 {
                    return Err(truncated(r.pos));
                }
                let delimiter = match r.byte() {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    other => return Err(fault("unknown delimiter ", other as i64, "")),
                };
                let (id, open, close) = (r.word(), r.word(), r.word());
                // A `Group` takes one span on stable; its delimiters follow it.
                let bad = if id as usize >= spans.len() {
                    Some(id)
                } else if open as usize >= spans.len() {
                    Some(open)
                } else if close as usize >= spans.len() {
                    Some(close)
                } else {
                    None
                };
                if let Some(bad) = bad {
                    return Err(bad_span(bad, spans.len()));
                }
                let frame = Frame::new(delimiter, spans[id as usize]);
                stack.push(std::mem::replace(top, frame));
                continue;
            }
            GROUP_CLOSE => {
                let Some(outer) = stack.pop() else {
                    return Err("unbalanced group close".into());
                };
                let inner = std::mem::replace(top, outer);
                let (delimiter, span) = (inner.delimiter, inner.span);
                let mut group = Group::new(delimiter, inner.finish());
                group.set_span(span);
                TokenTree::Group(group)
            }
            IDENT => {
                if r.left() == 0 {
                    return Err(truncated(r.pos));
                }
                let raw = match r.byte() {
                    0 => false,
                    1 => true,
                    other => return Err(fault("bad raw flag ", other as i64, "")),
                };
                let (text, id) = r.text_and_span()?;
                if id as usize >= spans.len() {
                    return Err(bad_span(id, spans.len()));
                }
                TokenTree::Ident(texts.ident(text, raw, spans[id as usize])?)
            }
            PUNCT => {
                // u8 character, u8 spacing, span id.
                if r.left() < 6 {
                    return Err(truncated(r.pos));
                }
                let ch = r.byte();
                let spacing = match r.byte() {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    other => return Err(fault("bad spacing ", other as i64, "")),
                };
                let id = r.word();
                if id as usize >= spans.len() {
                    return Err(bad_span(id, spans.len()));
                }
                if !is_punct_byte(ch) {
                    return Err(fault("invalid punctuation byte ", ch as i64, ""));
                }
                let mut punct = Punct::new(ch as char, spacing);
                punct.set_span(spans[id as usize]);
                TokenTree::Punct(punct)
            }
            LITERAL => {
                let (text, id) = r.text_and_span()?;
                if id as usize >= spans.len() {
                    return Err(bad_span(id, spans.len()));
                }
                TokenTree::Literal(texts.literal(text, spans[id as usize])?)
            }
            other => return Err(fault("unknown record kind ", other as i64, "")),
        };
        top.trees.push(tree);
    }
    if !stack.is_empty() {
        return Err(fault("", stack.len() as i64, " groups left open"));
    }
    if r.left() != 0 {
        return Err(fault("", r.left() as i64, " bytes after the last record"));
    }
    Ok(std::mem::replace(top, Frame::new(Delimiter::None, Span::call_site())).finish())
}

// The punctuation characters a `Punct` may hold (`Punct::new` panics on
// any other): `=<>!~+-*/%^&|@.,;:#$?'`, by ranges of ASCII. A pattern,
// not a search of that list, which would be a loop unoptimised.
fn is_punct_byte(ch: u8) -> bool {
    matches!(ch, b'!' | b'#'..=b'\'' | b'*'..=b'/' | b':'..=b'@' | b'^' | b'|' | b'~')
}

// Words `Ident::new_raw` refuses (it panics on them).
const NOT_RAW: [&str; 5] = ["_", "self", "super", "Self", "crate"];

// Checks output texts before they become tokens. `Ident::new` panics on an
// invalid identifier, and parsing a text (`Literal::from_str`, or parsing a
// `TokenStream`) reports a malformed one as a compiler diagnostic of its own
// or aborts the expansion. So no text reaches the compiler unless it is
// known good: ASCII identifiers and the simple literals the core writes are
// checked by their shape; anything else must be spelled with characters,
// or be a literal, that the compiler itself handed over in the input.
struct KnownTexts<'a> {
    input: &'a Input,
    // Indexes of the input's literals and identifier characters (kept in
    // `Output`).
    literals: &'a mut Option<TextIndex>,
    starts: &'a mut Option<TextIndex>,
    chars: &'a mut Option<TextIndex>,
}

impl KnownTexts<'_> {
    fn ident(&mut self, text: &str, raw: bool, span: Span) -> Result<Ident, String> {
        if raw {
            for word in &NOT_RAW {
                if *word == text {
                    return Err(message(&[&"`", &text, &"` cannot be a raw identifier"]));
                }
            }
        }
        // Byte by byte, ASCII by patterns, not the `is_ascii_*` methods,
        // which would each be a call unoptimised. A non-ASCII character
        // that starts (or, later on, occurs in) an input identifier is one
        // the compiler accepts there.
        let bytes = text.as_bytes();
        let n = bytes.len();
        let mut valid = n != 0;
        let mut i = 0;
        while i < n {
            let c = bytes[i];
            if c < 0x80 {
                valid &= match c {
                    b'a'..=b'z' | b'A'..=b'Z' | b'_' => true,
                    b'0'..=b'9' => i > 0,
                    _ => false,
                };
                i += 1;
            } else {
                let len = utf8_len(c);
                valid &= self.known_char(&bytes[i..i + len], i == 0);
                i += len;
            }
        }
        if !valid {
            return Err(quoted_fault("invalid identifier ", text));
        }
        Ok(if raw { Ident::new_raw(text, span) } else { Ident::new(text, span) })
    }

    // Whether the character (its UTF-8) starts, or occurs in, an input
    // identifier.
    fn known_char(&mut self, utf8: &[u8], first: bool) -> bool {
        let input = self.input;
        let (index, texts) = if first {
            (&mut *self.starts, &input.ident_starts)
        } else {
            (&mut *self.chars, &input.ident_chars)
        };
        if index.is_none() {
            *index = Some(TextIndex::new(&input.bytes, texts));
        }
        match index {
            Some(index) => index.find(&input.bytes, texts, utf8).is_some(),
            None => false,
        }
    }

    fn literal(&mut self, text: &str, span: Span) -> Result<Literal, String> {
        let mut literal = if is_plain_integer(text) || is_plain_string(text) {
            match Literal::from_str(text) {
                Ok(literal) => literal,
                Err(_) => return Err(quoted_fault("invalid literal ", text)),
            }
        } else {
            let input = self.input;
            if self.literals.is_none() {
                *self.literals = Some(TextIndex::new(&input.bytes, &input.literals));
            }
            let found = match &*self.literals {
                Some(index) => index.find(&input.bytes, &input.literals, text.as_bytes()),
                None => None,
            };
            let tree = match found {
                Some(i) => input.trees.get(input.literals[i].tree),
                None => None,
            };
            match tree {
                Some(TokenTree::Literal(literal)) => literal.clone(),
                _ => return Err(quoted_fault("invalid literal ", text)),
            }
        };
        literal.set_span(span);
        Ok(literal)
    }
}

// A hash table of input texts, so that each output text is looked up in
// constant time. Plain code in place of `HashMap`, a large instantiation in
// this crate's unoptimised build; the texts are the user's own code, so
// FNV-1a serves as the hash.
struct TextIndex {
    // Open addressing in a power of two of slots, at least twice the texts:
    // 0 is empty, else 1 + the index of a text (the first of equal ones).
    slots: Vec<usize>,
}

impl TextIndex {
    fn new(bytes: &[u8], texts: &[Text]) -> TextIndex {
        let mut size = 0;
        if !texts.is_empty() {
            size = 2;
            while size < 2 * texts.len() {
                size *= 2;
            }
        }
        let mut slots = Vec::with_capacity(size);
        while slots.len() < size {
            slots.push(0);
        }
        let mut t = 0;
        while t < texts.len() {
            let key = &bytes[texts[t].start..texts[t].end];
            let mut at = hash(key) & (size - 1);
            loop {
                let slot = slots[at];
                if slot == 0 {
                    slots[at] = t + 1;
                    break;
                }
                let other = &texts[slot - 1];
                if &bytes[other.start..other.end] == key {
                    break;
                }
                at = (at + 1) & (size - 1);
            }
            t += 1;
        }
        TextIndex { slots }
    }

    // The index in `texts` of a text equal to `key`.
    fn find(&self, bytes: &[u8], texts: &[Text], key: &[u8]) -> Option<usize> {
        let size = self.slots.len();
        if size == 0 {
            return None;
        }
        let mut at = hash(key) & (size - 1);
        loop {
            let slot = self.slots[at];
            if slot == 0 {
                return None;
            }
            let text = &texts[slot - 1];
            if &bytes[text.start..text.end] == key {
                return Some(slot - 1);
            }
            at = (at + 1) & (size - 1);
        }
    }
}

fn hash(key: &[u8]) -> usize {
    let mut h: u64 = 0xcbf2_9ce4_8422_2325;
    let mut i = 0;
    while i < key.len() {
        h = (h ^ key[i] as u64).wrapping_mul(0x0100_0000_01b3);
        i += 1;
    }
    h as usize
}

// Decimal digits, optionally with an integer type suffix.
fn is_plain_integer(text: &str) -> bool {
    const SUFFIXES: [&str; 13] = [
        "", "u8", "u16", "u32", "u64", "u128", "usize", "i8", "i16", "i32", "i64", "i128", "isize",
    ];
    let bytes = text.as_bytes();
    let mut digits = 0;
    while digits < bytes.len() && bytes[digits].is_ascii_digit() {
        digits += 1;
    }
    if digits == 0 {
        return false;
    }
    let suffix = &text[digits..];
    for known in &SUFFIXES {
        if *known == suffix {
            return true;
        }
    }
    false
}

// A `"..."` string without suffix whose escapes are all well-formed. Byte
// by byte: the bytes of a multi-byte character are never a quote, a
// backslash or a carriage return, so they pass as they are.
fn is_plain_string(text: &str) -> bool {
    let b = text.as_bytes();
    if b.len() < 2 || b[0] != b'"' || b[b.len() - 1] != b'"' {
        return false;
    }
    let end = b.len() - 1;
    let mut i = 1;
    while i < end {
        let c = b[i];
        i += 1;
        if c == b'"' || c == b'\r' {
            return false;
        }
        if c != b'\\' {
            continue;
        }
        if i == end {
            return false;
        }
        let escape = b[i];
        i += 1;
        match escape {
            // A line continuation is a backslash before a line feed.
            b'"' | b'\\' | b'\'' | b'n' | b'r' | b't' | b'0' | b'\n' => {}
            // `\x` takes two hex digits and stays within ASCII.
            b'x' => {
                if end - i < 2 || b[i] < b'0' || b[i] > b'7' || !b[i + 1].is_ascii_hexdigit() {
                    return false;
                }
                i += 2;
            }
            // `\u{...}`: one to six hex digits naming a character.
            b'u' => {
                if i == end || b[i] != b'{' {
                    return false;
                }
                i += 1;
                let mut value: u32 = 0;
                let mut digits = 0;
                while i < end && b[i] != b'}' {
                    let d = b[i];
                    let v = match d {
                        b'0'..=b'9' => d - b'0',
                        b'a'..=b'f' => d - b'a' + 10,
                        b'A'..=b'F' => d - b'A' + 10,
                        _ => return false,
                    };
                    digits += 1;
                    if digits > 6 {
                        return false;
                    }
                    value = value * 16 + v as u32;
                    i += 1;
                }
                if i == end || digits == 0 || char::from_u32(value).is_none() {
                    return false;
                }
                i += 1;
            }
            _ => return false,
        }
    }
    true
}
