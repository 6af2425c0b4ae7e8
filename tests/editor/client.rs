//! The editor test: morvane's derive run by rust-analyzer's proc-macro
//! server, `$(rustc --print sysroot)/libexec/rust-analyzer-proc-macro-srv`,
//! as an editor runs it, in both of the server's span modes.
//!
//! For every case of tests/ui, the items the compiler hands the derive are
//! recorded (record.rs stands in for the derive) and sent to the server,
//! which expands them with the real derive. Each expansion is then handed
//! back to rustc (replay.rs stands in for the derive and writes the server's
//! tokens with the spans the server gave them), and checked against the
//! real derive's compile of the same case:
//!
//! - in the rust-analyzer mode, the expanded crate (`-Zunpretty=expanded`)
//!   is the real one, modulo whitespace; the id-based mode's tokens are the
//!   rust-analyzer mode's, token for token;
//! - in the rust-analyzer mode, rustc's diagnostics are the real ones, word
//!   for word and span for span;
//! - in the id-based mode, where the server drops every located span to the
//!   call site, no name fails to resolve that resolves in the real compile,
//!   and no error is new (type errors may move to the derive's attribute).
//!
//!   client test   --root DIR --derive LIB --rlib RLIB --deps DIR --out DIR [--jobs N] [--filter TEXT]
//!   client inputs FILE --root DIR --derive LIB --out DIR
//!   client bench  ITEM --root DIR --derive LIB --walk LIB --out DIR [--calls N] [--rounds N]
//!                 [--instructions no]
//!
//! `inputs` prints the server's expansion of each `morvane_derive::input!
//! { ... }` of FILE (items being typed, which no parser takes) in both
//! modes; `bench` times the server's calls for the derived item of ITEM
//! beside the derive `--walk` names, and counts its instructions a call
//! under callgrind where valgrind is installed. Without the server, or with a server
//! of an API version this client does not know, it prints one line saying
//! so and exits 0.
//!
//! Plain Rust with no crates; the JSON is written and read by hand.

use std::collections::BTreeMap;
use std::fmt::Write as _;
use std::io::{BufRead, BufReader, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::mpsc;
use std::sync::Mutex;
use std::thread;
use std::time::{Duration, Instant};

/// API versions whose messages this client writes and reads.
const KNOWN_API_VERSIONS: &[u64] = &[6];
/// No call of the server and no compile may take longer: a hang fails.
const CALL_TIMEOUT: Duration = Duration::from_secs(60);
const RUSTC_TIMEOUT: Duration = Duration::from_secs(180);

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let code = match run(&args) {
        Ok(code) => code,
        Err(e) => {
            eprintln!("editor: {e}");
            2
        }
    };
    std::process::exit(code);
}

struct Options {
    command: String,
    file: Option<PathBuf>,
    root: PathBuf,
    derive: PathBuf,
    rlib: Option<PathBuf>,
    deps: Option<PathBuf>,
    walk: Option<PathBuf>,
    out: PathBuf,
    jobs: usize,
    filter: Option<String>,
    calls: usize,
    rounds: usize,
    instructions: bool,
}

fn parse_options(args: &[String]) -> Result<Options, String> {
    let mut it = args.iter();
    let command = it.next().ok_or("usage: client test|inputs|bench ... (see the source)")?;
    let mut named: BTreeMap<String, String> = BTreeMap::new();
    let mut file = None;
    while let Some(a) = it.next() {
        if let Some(key) = a.strip_prefix("--") {
            let value = it.next().ok_or_else(|| format!("--{key} takes a value"))?;
            named.insert(key.to_string(), value.clone());
        } else if file.is_none() {
            file = Some(PathBuf::from(a));
        } else {
            return Err(format!("unexpected argument `{a}`"));
        }
    }
    let path = |k: &str| named.get(k).map(PathBuf::from);
    let number = |k: &str, d: usize| -> Result<usize, String> {
        named.get(k).map_or(Ok(d), |v| v.parse().map_err(|_| format!("--{k}: not a number")))
    };
    Ok(Options {
        command: command.clone(),
        file,
        root: path("root").ok_or("--root is required")?,
        derive: path("derive").ok_or("--derive is required")?,
        rlib: path("rlib"),
        deps: path("deps"),
        walk: path("walk"),
        out: path("out").ok_or("--out is required")?,
        jobs: number("jobs", 4)?.max(1),
        filter: named.get("filter").cloned(),
        calls: number("calls", 200)?.max(1),
        rounds: number("rounds", 5)?.max(1),
        instructions: named.get("instructions").map_or(true, |v| v != "no"),
    })
}

fn run(args: &[String]) -> Result<i32, String> {
    let o = parse_options(args)?;
    let server = match find_server()? {
        Ok(server) => server,
        Err(why) => {
            println!("editor test skipped: {why}");
            return Ok(0);
        }
    };
    std::fs::create_dir_all(&o.out).map_err(|e| format!("{}: {e}", o.out.display()))?;
    let tools = Tools::build(&o)?;
    match o.command.as_str() {
        "test" => test_corpus(&o, &server, &tools),
        "inputs" => print_inputs(&o, &server, &tools),
        "bench" => bench(&o, &server, &tools),
        other => Err(format!("unknown command `{other}`")),
    }
}

// ---- The server -------------------------------------------------------

/// The server's path when it is there and answers a known API version;
/// otherwise why not.
fn find_server() -> Result<Result<PathBuf, String>, String> {
    let sysroot = output(Command::new(rustc()).args(["--print", "sysroot"]))?;
    let path = Path::new(sysroot.trim()).join("libexec").join("rust-analyzer-proc-macro-srv");
    if !path.exists() {
        return Ok(Err(format!("no proc-macro server at {}", path.display())));
    }
    let mut server = match Server::start(&path) {
        Ok(s) => s,
        Err(e) => return Ok(Err(format!("{} does not start: {e}", path.display()))),
    };
    let version = server
        .call("{\"ApiVersionCheck\":{}}")
        .ok()
        .and_then(|v| v.get("ApiVersionCheck").and_then(Json::number));
    Ok(match version {
        Some(v) if KNOWN_API_VERSIONS.contains(&v) => Ok(path),
        Some(v) => Err(format!(
            "{} speaks API version {v}, this client knows {KNOWN_API_VERSIONS:?}",
            path.display()
        )),
        None => Err(format!("{} gives no API version", path.display())),
    })
}

fn rustc() -> String {
    std::env::var("RUSTC").unwrap_or_else(|_| "rustc".into())
}

struct Server {
    child: Child,
    requests: Option<mpsc::Sender<String>>,
    responses: mpsc::Receiver<String>,
}

impl Server {
    fn start(path: &Path) -> Result<Server, String> {
        Server::spawn(Command::new(path))
    }

    /// The server as `cmd` runs it (`path` itself, or under valgrind).
    fn spawn(mut cmd: Command) -> Result<Server, String> {
        let mut child = cmd
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "1")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::null())
            .spawn()
            .map_err(|e| e.to_string())?;
        // Its own threads write requests and read answers, so that a server
        // that stops reading or answering cannot block the client: a call
        // waits `CALL_TIMEOUT` at most.
        let mut stdin = child.stdin.take().ok_or("no stdin")?;
        let stdout = child.stdout.take().ok_or("no stdout")?;
        let (requests, to_write) = mpsc::channel::<String>();
        thread::spawn(move || {
            for line in to_write {
                if stdin.write_all(line.as_bytes()).and_then(|_| stdin.flush()).is_err() {
                    break;
                }
            }
        });
        let (answer, responses) = mpsc::channel();
        thread::spawn(move || {
            let mut reader = BufReader::new(stdout);
            loop {
                let mut line = String::new();
                match reader.read_line(&mut line) {
                    Ok(0) | Err(_) => break,
                    Ok(_) => {
                        if answer.send(line).is_err() {
                            break;
                        }
                    }
                }
            }
        });
        Ok(Server { child, requests: Some(requests), responses })
    }

    fn call(&mut self, request: &str) -> Result<Json, String> {
        let mut line = String::with_capacity(request.len() + 1);
        line.push_str(request);
        line.push('\n');
        let sent = self.requests.as_ref().map(|r| r.send(line));
        if !matches!(sent, Some(Ok(()))) {
            return Err("the server stopped reading".into());
        }
        match self.responses.recv_timeout(CALL_TIMEOUT) {
            Ok(text) => Json::parse(&text),
            Err(mpsc::RecvTimeoutError::Timeout) => {
                let _ = self.child.kill();
                Err(format!("no answer within {}s", CALL_TIMEOUT.as_secs()))
            }
            Err(mpsc::RecvTimeoutError::Disconnected) => {
                let status = self.child.wait().map(|s| s.to_string()).unwrap_or_default();
                Err(format!("the server died ({status})"))
            }
        }
    }

    /// A server in `mode` with `lib` loaded, its derive `Error` listed.
    fn ready(path: &Path, mode: Mode, lib: &Path) -> Result<Server, String> {
        Server::ready_as(Command::new(path), mode, lib)
    }

    fn ready_as(cmd: Command, mode: Mode, lib: &Path) -> Result<Server, String> {
        let mut s = Server::spawn(cmd)?;
        let mode_name = mode.wire_name();
        let answer = s.call(&format!("{{\"SetConfig\":{{\"span_mode\":\"{mode_name}\"}}}}"))?;
        let set = answer.get("SetConfig").and_then(|c| c.get("span_mode")).and_then(Json::string);
        if set != Some(mode_name) {
            return Err(format!("SetConfig answered {answer:?}"));
        }
        let mut request = String::from("{\"ListMacros\":{\"dylib_path\":");
        json_string(&lib.to_string_lossy(), &mut request);
        request.push_str("}}");
        let answer = s.call(&request)?;
        let listed = answer.get("ListMacros").and_then(|r| r.get("Ok")).and_then(Json::array);
        let derive = listed.is_some_and(|l| {
            l.iter().any(|m| {
                m.array().is_some_and(|p| {
                    p.len() == 2
                        && p[0].string() == Some("Error")
                        && p[1].string() == Some("CustomDerive")
                })
            })
        });
        if !derive {
            return Err(format!("ListMacros of {} answered {answer:?}", lib.display()));
        }
        Ok(s)
    }
}

impl Server {
    /// Closes the server's input and waits `patience` for it to end; a
    /// hung one is killed.
    fn finish(&mut self, patience: Duration) {
        self.requests = None;
        let deadline = Instant::now() + patience;
        while Instant::now() < deadline {
            if let Ok(Some(_)) = self.child.try_wait() {
                return;
            }
            thread::sleep(Duration::from_millis(5));
        }
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        self.finish(Duration::from_secs(5));
    }
}

#[derive(Clone, Copy, PartialEq)]
enum Mode {
    RustAnalyzer,
    Id,
}

impl Mode {
    fn wire_name(self) -> &'static str {
        match self {
            Mode::RustAnalyzer => "RustAnalyzer",
            Mode::Id => "Id",
        }
    }
    fn label(self) -> &'static str {
        match self {
            Mode::RustAnalyzer => "rust-analyzer",
            Mode::Id => "id-based",
        }
    }
}

// ---- Tokens -------------------------------------------------------------

#[derive(Clone, Debug)]
enum Tok {
    Open(char),
    Close,
    Ident(String, bool),
    Punct(char, bool),
    Literal(String),
}

include!("escape.rs");

/// A recorded line (tokens.rs) as tokens.
fn read_line_tokens(line: &str) -> Result<Vec<Tok>, String> {
    let mut toks = Vec::new();
    for word in line.split(' ').filter(|w| !w.is_empty()) {
        let (tag, text) = word.split_at(1);
        toks.push(match tag {
            "G" => Tok::Open(text.chars().next().ok_or("bad group")?),
            "E" => Tok::Close,
            "I" => Tok::Ident(text.to_string(), false),
            "R" => Tok::Ident(text.to_string(), true),
            "P" => {
                let mut c = text.chars();
                let joint = c.next() == Some('J');
                Tok::Punct(c.next().ok_or("bad punct")?, joint)
            }
            "L" => Tok::Literal(unescape(text)),
            _ => return Err(format!("bad recorded token `{word}`")),
        });
    }
    Ok(toks)
}

/// A literal's text as the server's encoding takes it: kind (the low byte;
/// the high byte counts a raw string's hashes), symbol and suffix.
fn split_literal(text: &str) -> (u32, String, String) {
    let b = text.as_bytes();
    let (prefix, kind_plain, kind_raw) = if text.starts_with("br") {
        (2, 7, 8)
    } else if text.starts_with("cr") {
        (2, 9, 10)
    } else if text.starts_with('r') {
        (1, 5, 6)
    } else if text.starts_with("b\"") {
        (1, 7, 7)
    } else if text.starts_with("c\"") {
        (1, 9, 9)
    } else if text.starts_with("b'") {
        (1, 1, 1)
    } else if text.starts_with('"') {
        (0, 5, 5)
    } else if text.starts_with('\'') {
        (0, 2, 2)
    } else {
        return split_number(text);
    };
    let raw = kind_raw != kind_plain && (b.get(prefix - 1) == Some(&b'r'));
    if raw {
        let mut hashes = 0;
        while b.get(prefix + hashes) == Some(&b'#') {
            hashes += 1;
        }
        let open = prefix + hashes + 1;
        let closing: String =
            std::iter::once('"').chain(std::iter::repeat('#').take(hashes)).collect();
        let end = text[open..].find(&closing).map_or(text.len(), |i| open + i);
        let suffix_at = (end + closing.len()).min(text.len());
        let kind = kind_raw | ((hashes as u32) << 8);
        return (kind, text[open..end].to_string(), text[suffix_at..].to_string());
    }
    let quote = b[prefix];
    let mut i = prefix + 1;
    while i < b.len() && b[i] != quote {
        i += if b[i] == b'\\' { 2 } else { 1 };
    }
    let end = i.min(b.len());
    let suffix_at = (end + 1).min(b.len());
    (kind_plain, text[prefix + 1..end].to_string(), text[suffix_at..].to_string())
}

fn split_number(text: &str) -> (u32, String, String) {
    let b = text.as_bytes();
    let mut i = 0;
    let mut float = false;
    let radix_digits =
        |c: u8, hex: bool| c.is_ascii_digit() || c == b'_' || (hex && c.is_ascii_hexdigit());
    if b.len() > 1 && b[0] == b'0' && matches!(b[1], b'x' | b'o' | b'b') {
        let hex = b[1] == b'x';
        i = 2;
        while i < b.len() && radix_digits(b[i], hex) {
            i += 1;
        }
    } else {
        while i < b.len() && radix_digits(b[i], false) {
            i += 1;
        }
        if i < b.len() && b[i] == b'.' {
            let next = b.get(i + 1).copied();
            if !matches!(next, Some(c) if c == b'.' || c == b'_' || c.is_ascii_alphabetic()) {
                float = true;
                i += 1;
                while i < b.len() && radix_digits(b[i], false) {
                    i += 1;
                }
            }
        }
        if i < b.len() && (b[i] == b'e' || b[i] == b'E') {
            let mut j = i + 1;
            if j < b.len() && (b[j] == b'+' || b[j] == b'-') {
                j += 1;
            }
            let digits_at = j;
            while j < b.len() && radix_digits(b[j], false) {
                j += 1;
            }
            if text[digits_at..j].bytes().any(|c| c.is_ascii_digit()) {
                float = true;
                i = j;
            }
        }
    }
    (if float { 4 } else { 3 }, text[..i].to_string(), text[i..].to_string())
}

fn join_literal(kind: u32, symbol: &str, suffix: &str) -> String {
    let hashes = "#".repeat((kind >> 8) as usize);
    let body = match kind & 0xff {
        1 => format!("b'{symbol}'"),
        2 => format!("'{symbol}'"),
        5 => format!("\"{symbol}\""),
        6 => format!("r{hashes}\"{symbol}\"{hashes}"),
        7 => format!("b\"{symbol}\""),
        8 => format!("br{hashes}\"{symbol}\"{hashes}"),
        9 => format!("c\"{symbol}\""),
        10 => format!("cr{hashes}\"{symbol}\"{hashes}"),
        _ => symbol.to_string(),
    };
    body + suffix
}

// ---- The flat encoding ----------------------------------------------------

/// What the spans of one request are: every token tree of the item gets the
/// span of its index in walk order, the three sites follow, then the open
/// and close delimiters of each group (groups in walk order).
struct Sites {
    trees: u32,
    /// The tree index of each group.
    groups: Vec<u32>,
}

impl Sites {
    fn call(&self) -> u32 {
        self.trees
    }
    fn mixed(&self) -> u32 {
        self.trees + 1
    }
    fn def(&self) -> u32 {
        self.trees + 2
    }
    fn delimiter(&self, group: usize, close: bool) -> u32 {
        self.trees + 3 + 2 * group as u32 + close as u32
    }
    fn count(&self) -> u32 {
        self.trees + 3 + 2 * self.groups.len() as u32
    }
    /// The replay's name of span `v`.
    fn name(&self, v: u64) -> Result<String, String> {
        let t = self.trees as u64;
        Ok(if v < t {
            v.to_string()
        } else if v == t {
            "c".into()
        } else if v == t + 1 {
            "m".into()
        } else if v > t + 2 && v < self.count() as u64 {
            let d = v - t - 3;
            format!("{}{}", if d % 2 == 0 { 'o' } else { 'x' }, d / 2)
        } else {
            return Err(format!("a span the client never sent ({v})"));
        })
    }
    /// The syntax context the request gives span `v`: its own number, but a
    /// delimiter's is its group's.
    fn context(&self, v: u32) -> u32 {
        if v < self.trees + 3 {
            v
        } else {
            self.groups[((v - self.trees - 3) / 2) as usize]
        }
    }
}

/// The ExpandMacro request for `toks` in `mode`, to the derive `Error`.
fn expand_request(toks: &[Tok], lib: &Path, mode: Mode) -> Result<(String, Sites), String> {
    macro_request(toks, lib, mode, "Error")
}

/// The ExpandMacro request for `toks` in `mode`, to the macro `name`.
fn macro_request(
    toks: &[Tok],
    lib: &Path,
    mode: Mode,
    name: &str,
) -> Result<(String, Sites), String> {
    // Children of each group (by token position) and of the root.
    let mut children: BTreeMap<usize, Vec<usize>> = BTreeMap::new();
    let mut ids = vec![0u32; toks.len()];
    let mut stack = vec![usize::MAX];
    let mut next_id = 0u32;
    for (i, t) in toks.iter().enumerate() {
        if let Tok::Close = t {
            stack.pop();
            if stack.is_empty() {
                return Err("unbalanced close".into());
            }
            continue;
        }
        ids[i] = next_id;
        next_id += 1;
        children.entry(*stack.last().unwrap()).or_default().push(i);
        if let Tok::Open(_) = t {
            stack.push(i);
        }
    }
    let groups = toks
        .iter()
        .enumerate()
        .filter(|(_, t)| matches!(t, Tok::Open(_)))
        .map(|(i, _)| ids[i])
        .collect();
    let sites = Sites { trees: next_id, groups };
    let mut group_of = BTreeMap::new();
    for (j, &k) in sites.groups.iter().enumerate() {
        group_of.insert(k, j);
    }
    let (mut subtree, mut literal, mut punct, mut ident, mut token_tree) =
        (Vec::new(), Vec::new(), Vec::new(), Vec::new(), Vec::new());
    let mut text: Vec<String> = Vec::new();
    let intern = |s: &str, text: &mut Vec<String>| {
        text.push(s.to_string());
        (text.len() - 1) as u32
    };
    // Breadth first, as the server's own writer: a subtree's children sit
    // together in `token_tree`.
    let call = sites.call();
    subtree.extend_from_slice(&[call, call, 0, 0, 0]);
    let mut queue = std::collections::VecDeque::new();
    queue.push_back((0usize, usize::MAX));
    while let Some((index, group)) = queue.pop_front() {
        let kids = children.get(&group).map(Vec::as_slice).unwrap_or(&[]);
        let first = token_tree.len() as u32;
        subtree[index * 5 + 3] = first;
        subtree[index * 5 + 4] = first + kids.len() as u32;
        for &k in kids {
            let id = ids[k];
            let tagged = match &toks[k] {
                Tok::Open(d) => {
                    let n = subtree.len() / 5;
                    let kind = match d {
                        '(' => 1,
                        '{' => 2,
                        '[' => 3,
                        _ => 0,
                    };
                    let j = group_of[&id];
                    let (open, close) = (sites.delimiter(j, false), sites.delimiter(j, true));
                    subtree.extend_from_slice(&[open, close, kind, u32::MAX, u32::MAX]);
                    queue.push_back((n, k));
                    (n as u32) << 2
                }
                Tok::Literal(t) => {
                    let (kind, symbol, suffix) = split_literal(t);
                    let s = intern(&symbol, &mut text);
                    let x = if suffix.is_empty() { u32::MAX } else { intern(&suffix, &mut text) };
                    literal.extend_from_slice(&[id, s, kind, x]);
                    ((literal.len() / 4 - 1) as u32) << 2 | 1
                }
                Tok::Punct(c, joint) => {
                    punct.extend_from_slice(&[id, *c as u32, *joint as u32]);
                    ((punct.len() / 3 - 1) as u32) << 2 | 2
                }
                Tok::Ident(name, raw) => {
                    let s = intern(name, &mut text);
                    ident.extend_from_slice(&[id, s, *raw as u32]);
                    ((ident.len() / 3 - 1) as u32) << 2 | 3
                }
                Tok::Close => unreachable!(),
            };
            token_tree.push(tagged);
        }
    }
    let mut r = String::from("{\"ExpandMacro\":{\"lib\":");
    json_string(&lib.to_string_lossy(), &mut r);
    r.push_str(",\"env\":[],\"current_dir\":null,\"macro_body\":{");
    for (name, values) in [
        ("subtree", &subtree),
        ("literal", &literal),
        ("punct", &punct),
        ("ident", &ident),
        ("token_tree", &token_tree),
    ] {
        let _ = write!(r, "\"{name}\":");
        json_numbers(values.iter().map(|&v| v as u64), &mut r);
        r.push(',');
    }
    r.push_str("\"text\":[");
    for (i, t) in text.iter().enumerate() {
        if i > 0 {
            r.push(',');
        }
        json_string(t, &mut r);
    }
    let _ = write!(
        r,
        "]}},\"macro_name\":\"{name}\",\"attributes\":null,\"has_global_spans\":\
         {{\"def_site\":{},\"call_site\":{},\"mixed_site\":{}}}",
        sites.def(),
        sites.call(),
        sites.mixed()
    );
    if mode == Mode::RustAnalyzer {
        // A span per tree, site and delimiter, its syntax context its own
        // number (a delimiter's its group's), so that an answer's span says
        // how it resolves. The trees' and delimiters' spans are anchored
        // apart (AST id 1), each at the range of its number; the sites'
        // anchor is the one the server gives the tokens it lexes from text,
        // at offsets into that text: those are at the call site.
        r.push_str(",\"span_data_table\":");
        let apart = |v: u32| (v < sites.trees || v >= sites.trees + 3) as u64;
        let spans = (0..sites.count())
            .flat_map(|v| [0, apart(v), v as u64, v as u64 + 1, sites.context(v) as u64]);
        json_numbers(spans, &mut r);
    }
    r.push_str("}}");
    Ok((r, sites))
}

/// The server's answer as the replay line (replay.rs): tokens with spans.
fn read_expansion(answer: &Json, mode: Mode, sites: &Sites) -> Result<String, String> {
    let (tree, table) = match mode {
        Mode::Id => (answer.get("ExpandMacro"), None),
        Mode::RustAnalyzer => {
            let r = answer.get("ExpandMacroExtended");
            let ok = r.and_then(|r| r.get("Ok"));
            (r, ok.and_then(|o| o.get("span_data_table")).and_then(Json::numbers))
        }
    };
    let tree = tree.ok_or_else(|| format!("unexpected answer {}", short(answer)))?;
    if let Some(message) = tree.get("Err") {
        return Err(format!("the server reports a panic: {}", short(message)));
    }
    let mut tree = tree.get("Ok").ok_or("no Ok in the answer")?;
    if mode == Mode::RustAnalyzer {
        tree = tree.get("tree").ok_or("no tree in the answer")?;
    }
    let field = |k: &str| tree.get(k).and_then(Json::numbers).ok_or(format!("no {k}"));
    let (subtree, literal, punct, ident, token_tree) = (
        field("subtree")?,
        field("literal")?,
        field("punct")?,
        field("ident")?,
        field("token_tree")?,
    );
    let text: Vec<&str> = tree
        .get("text")
        .and_then(Json::array)
        .ok_or("no text")?
        .iter()
        .map(|t| t.string().unwrap_or(""))
        .collect();
    let span = |id: u64| -> Result<String, String> {
        match &table {
            None => {
                let n = sites.name(id)?;
                Ok(format!("{n},{n}"))
            }
            Some(table) => {
                let at = id as usize * 5;
                let entry = table.get(at..at + 5).ok_or("span index out of the table")?;
                let open = sites.trees as u64 + 3;
                let loc = if entry[1] == 1 && entry[3] == entry[2] + 1 {
                    sites.name(entry[2]).map_err(|e| format!("{e}: span {entry:?}"))?
                } else if entry[1] == 1
                    && entry[2] >= open
                    && (entry[2] - open) % 2 == 0
                    && entry[3] == entry[2] + 2
                {
                    // A group's whole span: the server joins its delimiters'.
                    let j = ((entry[2] - open) / 2) as usize;
                    sites.groups.get(j).ok_or("no such group")?.to_string()
                } else if entry[1] == 0 {
                    "c".to_string()
                } else {
                    return Err(format!("a span the client never sent: {entry:?}"));
                };
                let ctx = sites.name(entry[4]).map_err(|e| format!("{e}: span {entry:?}"))?;
                Ok(format!("{loc},{ctx}"))
            }
        }
    };
    let text_at = |i: u64| text.get(i as usize).copied().ok_or("text index out of range");
    let mut out = String::new();
    // Depth first from the root, with an explicit stack: (subtree, next child).
    let root_kind = *subtree.get(2).ok_or("no root subtree")?;
    let mut stack: Vec<(usize, u64)> = vec![(0, *subtree.get(3).ok_or("bad root")?)];
    if root_kind != 0 {
        let _ = write!(out, "{}|G{} ", span(subtree[0])?, delimiter(root_kind));
    }
    while let Some(&mut (s, ref mut next)) = stack.last_mut() {
        let end = *subtree.get(s * 5 + 4).ok_or("bad subtree")?;
        if *next >= end {
            stack.pop();
            if !stack.is_empty() || root_kind != 0 {
                out.push_str("E ");
            }
            continue;
        }
        let tagged = *token_tree.get(*next as usize).ok_or("bad child index")?;
        *next += 1;
        let i = (tagged >> 2) as usize;
        match tagged & 3 {
            0 => {
                let e = subtree.get(i * 5..i * 5 + 5).ok_or("bad subtree index")?;
                let _ = write!(out, "{}|G{} ", span(e[0])?, delimiter(e[2]));
                stack.push((i, e[3]));
            }
            1 => {
                let e = literal.get(i * 4..i * 4 + 4).ok_or("bad literal index")?;
                let suffix = if e[3] == u32::MAX as u64 { "" } else { text_at(e[3])? };
                let _ = write!(out, "{}|L", span(e[0])?);
                escape_into(&join_literal(e[2] as u32, text_at(e[1])?, suffix), &mut out);
                out.push(' ');
            }
            2 => {
                let e = punct.get(i * 3..i * 3 + 3).ok_or("bad punct index")?;
                let c = char::from_u32(e[1] as u32).ok_or("bad punct char")?;
                let _ = write!(out, "{}|P{}{c} ", span(e[0])?, if e[2] == 1 { 'J' } else { 'A' });
            }
            _ => {
                let e = ident.get(i * 3..i * 3 + 3).ok_or("bad ident index")?;
                let tag = if e[2] == 1 { 'R' } else { 'I' };
                let _ = write!(out, "{}|{tag}{} ", span(e[0])?, text_at(e[1])?);
            }
        }
    }
    Ok(out)
}

fn delimiter(kind: u64) -> char {
    match kind {
        1 => '(',
        2 => '{',
        3 => '[',
        _ => '_',
    }
}

/// A replay line as plain text, tokens separated by spaces.
fn expansion_text(replay: &str) -> String {
    let mut out = String::new();
    let mut closers = Vec::new();
    for word in replay.split(' ').filter(|w| !w.is_empty()) {
        if word == "E" {
            out.push_str(closers.pop().unwrap_or(""));
            out.push(' ');
            continue;
        }
        let token = word.split_once('|').map_or(word, |(_, t)| t);
        let (tag, text) = token.split_at(1);
        match tag {
            "G" => {
                let (open, close) = match text {
                    "(" => ("(", ")"),
                    "[" => ("[", "]"),
                    "{" => ("{", "}"),
                    _ => ("", ""),
                };
                out.push_str(open);
                closers.push(close);
            }
            "I" => out.push_str(text),
            "R" => {
                out.push_str("r#");
                out.push_str(text);
            }
            "P" => {
                out.push_str(&text[1..]);
                if text.starts_with('J') {
                    continue;
                }
            }
            _ => out.push_str(&unescape(text)),
        }
        out.push(' ');
    }
    out
}

// ---- JSON -----------------------------------------------------------------

fn json_string(s: &str, out: &mut String) {
    out.push('"');
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            c if (c as u32) < 0x20 => {
                let _ = write!(out, "\\u{:04x}", c as u32);
            }
            c => out.push(c),
        }
    }
    out.push('"');
}

fn json_numbers(values: impl Iterator<Item = u64>, out: &mut String) {
    out.push('[');
    for (i, v) in values.enumerate() {
        if i > 0 {
            out.push(',');
        }
        let _ = write!(out, "{v}");
    }
    out.push(']');
}

#[derive(Debug)]
enum Json {
    Null,
    Bool(#[allow(dead_code)] bool),
    Number(f64),
    String(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

impl Json {
    fn get(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Object(fields) => fields.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }
    fn number(&self) -> Option<u64> {
        match self {
            Json::Number(n) if *n >= 0.0 && n.fract() == 0.0 => Some(*n as u64),
            _ => None,
        }
    }
    fn string(&self) -> Option<&str> {
        match self {
            Json::String(s) => Some(s),
            _ => None,
        }
    }
    fn array(&self) -> Option<&[Json]> {
        match self {
            Json::Array(a) => Some(a),
            _ => None,
        }
    }
    fn numbers(&self) -> Option<Vec<u64>> {
        self.array()?.iter().map(Json::number).collect()
    }

    fn parse(text: &str) -> Result<Json, String> {
        let mut p = JsonParser { b: text.as_bytes(), i: 0 };
        let v = p.value(0)?;
        p.space();
        if p.i != p.b.len() {
            return Err(format!("trailing bytes after JSON at {}", p.i));
        }
        Ok(v)
    }
}

fn short(v: &Json) -> String {
    let mut s = format!("{v:?}");
    if s.len() > 300 {
        let mut cut = 300;
        while !s.is_char_boundary(cut) {
            cut -= 1;
        }
        s.truncate(cut);
        s.push_str("...");
    }
    s
}

struct JsonParser<'a> {
    b: &'a [u8],
    i: usize,
}

impl JsonParser<'_> {
    fn space(&mut self) {
        while self.i < self.b.len() && matches!(self.b[self.i], b' ' | b'\n' | b'\r' | b'\t') {
            self.i += 1;
        }
    }
    fn eat(&mut self, c: u8) -> bool {
        self.space();
        if self.b.get(self.i) == Some(&c) {
            self.i += 1;
            true
        } else {
            false
        }
    }
    fn value(&mut self, depth: usize) -> Result<Json, String> {
        if depth > 64 {
            return Err("JSON nested too deep".into());
        }
        self.space();
        let c = *self.b.get(self.i).ok_or("JSON ends early")?;
        match c {
            b'{' => {
                self.i += 1;
                let mut fields = Vec::new();
                if self.eat(b'}') {
                    return Ok(Json::Object(fields));
                }
                loop {
                    self.space();
                    let key = self.string()?;
                    if !self.eat(b':') {
                        return Err(format!("expected `:` at {}", self.i));
                    }
                    fields.push((key, self.value(depth + 1)?));
                    if self.eat(b'}') {
                        return Ok(Json::Object(fields));
                    }
                    if !self.eat(b',') {
                        return Err(format!("expected `,` at {}", self.i));
                    }
                }
            }
            b'[' => {
                self.i += 1;
                let mut items = Vec::new();
                if self.eat(b']') {
                    return Ok(Json::Array(items));
                }
                loop {
                    items.push(self.value(depth + 1)?);
                    if self.eat(b']') {
                        return Ok(Json::Array(items));
                    }
                    if !self.eat(b',') {
                        return Err(format!("expected `,` at {}", self.i));
                    }
                }
            }
            b'"' => Ok(Json::String(self.string()?)),
            b't' | b'f' | b'n' => {
                for (word, v) in
                    [("true", Json::Bool(true)), ("false", Json::Bool(false)), ("null", Json::Null)]
                {
                    if self.b[self.i..].starts_with(word.as_bytes()) {
                        self.i += word.len();
                        return Ok(v);
                    }
                }
                Err(format!("bad JSON word at {}", self.i))
            }
            _ => {
                let start = self.i;
                while self.i < self.b.len()
                    && matches!(self.b[self.i], b'-' | b'+' | b'.' | b'e' | b'E' | b'0'..=b'9')
                {
                    self.i += 1;
                }
                let text = std::str::from_utf8(&self.b[start..self.i]).unwrap_or("");
                text.parse().map(Json::Number).map_err(|_| format!("bad JSON at {start}"))
            }
        }
    }
    fn string(&mut self) -> Result<String, String> {
        if self.b.get(self.i) != Some(&b'"') {
            return Err(format!("expected a string at {}", self.i));
        }
        self.i += 1;
        let mut out: Vec<u8> = Vec::new();
        loop {
            let c = *self.b.get(self.i).ok_or("unterminated JSON string")?;
            self.i += 1;
            match c {
                b'"' => break,
                b'\\' => {
                    let e = *self.b.get(self.i).ok_or("bad escape")?;
                    self.i += 1;
                    let ch = match e {
                        b'n' => '\n',
                        b't' => '\t',
                        b'r' => '\r',
                        b'b' => '\u{8}',
                        b'f' => '\u{c}',
                        b'u' => {
                            let mut unit = self.hex4()?;
                            if (0xD800..0xDC00).contains(&unit)
                                && self.b[self.i..].starts_with(b"\\u")
                            {
                                self.i += 2;
                                let low = self.hex4()?;
                                unit = 0x10000
                                    + ((unit - 0xD800) << 10)
                                    + (low.wrapping_sub(0xDC00) & 0x3ff);
                            }
                            char::from_u32(unit).unwrap_or('\u{fffd}')
                        }
                        other => other as char,
                    };
                    let mut buf = [0; 4];
                    out.extend_from_slice(ch.encode_utf8(&mut buf).as_bytes());
                }
                c => out.push(c),
            }
        }
        String::from_utf8(out).map_err(|_| "JSON string is not UTF-8".into())
    }
    fn hex4(&mut self) -> Result<u32, String> {
        let digits = self.b.get(self.i..self.i + 4).ok_or("short \\u escape")?;
        self.i += 4;
        u32::from_str_radix(std::str::from_utf8(digits).unwrap_or("x"), 16)
            .map_err(|_| "bad \\u escape".into())
    }
}

// ---- Processes --------------------------------------------------------------

struct Ran {
    ok: bool,
    stdout: String,
    stderr: String,
}

/// Runs `cmd` to its end, killed after `RUSTC_TIMEOUT`.
fn run_cmd(cmd: &mut Command) -> Result<Ran, String> {
    let describe = format!("{cmd:?}");
    let mut child = cmd
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .map_err(|e| format!("cannot start {describe}: {e}"))?;
    let drain = |mut pipe: Box<dyn Read + Send>| {
        thread::spawn(move || {
            let mut buf = Vec::new();
            let _ = pipe.read_to_end(&mut buf);
            String::from_utf8_lossy(&buf).into_owned()
        })
    };
    let stdout = drain(Box::new(child.stdout.take().unwrap()));
    let stderr = drain(Box::new(child.stderr.take().unwrap()));
    let deadline = Instant::now() + RUSTC_TIMEOUT;
    let status = loop {
        match child.try_wait() {
            Ok(Some(status)) => break status,
            Ok(None) if Instant::now() < deadline => thread::sleep(Duration::from_millis(10)),
            _ => {
                let _ = child.kill();
                let _ = child.wait();
                return Err(format!("timed out after {}s: {describe}", RUSTC_TIMEOUT.as_secs()));
            }
        }
    };
    Ok(Ran {
        ok: status.success(),
        stdout: stdout.join().unwrap_or_default(),
        stderr: stderr.join().unwrap_or_default(),
    })
}

fn output(cmd: &mut Command) -> Result<String, String> {
    let ran = run_cmd(cmd)?;
    if !ran.ok {
        return Err(format!("{cmd:?} failed:\n{}", ran.stderr));
    }
    Ok(ran.stdout)
}

/// The stand-ins for the derive, and runtime crates built against them.
struct Tools {
    record_dir: PathBuf,
    /// The recorder's library, for `--extern` where a file names the derive.
    record_lib: PathBuf,
    replay_dir: PathBuf,
}

impl Tools {
    fn build(o: &Options) -> Result<Tools, String> {
        let editor = o.root.join("tests").join("editor");
        let read =
            |p: &Path| std::fs::read_to_string(p).map_err(|e| format!("{}: {e}", p.display()));
        // The stand-ins take the derive's own helper attributes, whatever
        // they are now: its registration line replaces theirs.
        let registration = |text: &str| {
            text.lines().find(|l| l.starts_with("#[proc_macro_derive(Error")).map(str::to_string)
        };
        let bridge = o.root.join("derive").join("src").join("lib.rs");
        let derive_line =
            registration(&read(&bridge)?).ok_or("derive/src/lib.rs registers no derive `Error`")?;
        let mut built = Vec::new();
        for name in ["record", "replay"] {
            let dir = o.out.join(name);
            std::fs::create_dir_all(&dir).map_err(|e| e.to_string())?;
            let source = read(&editor.join(format!("{name}.rs")))?;
            let own = registration(&source).ok_or(format!("{name}.rs registers no derive"))?;
            let copy = dir.join(format!("{name}.rs"));
            std::fs::write(&copy, source.replace(&own, &derive_line))
                .and_then(|_| std::fs::copy(editor.join("tokens.rs"), dir.join("tokens.rs")))
                .and_then(|_| std::fs::copy(editor.join("escape.rs"), dir.join("escape.rs")))
                .and_then(|_| {
                    std::fs::copy(bridge.with_file_name("provide.rs"), dir.join("provide.rs"))
                })
                .map_err(|e| format!("{}: {e}", dir.display()))?;
            let lib = dir.join(format!(
                "{}morvane_derive{}",
                std::env::consts::DLL_PREFIX,
                std::env::consts::DLL_SUFFIX
            ));
            output(
                Command::new(rustc())
                    .arg(&copy)
                    .args([
                        "--crate-type",
                        "proc-macro",
                        "--crate-name",
                        "morvane_derive",
                        "--edition",
                        "2021",
                        "-o",
                    ])
                    .arg(&lib)
                    .env_remove("RUSTC_BOOTSTRAP"),
            )?;
            output(
                Command::new(rustc())
                    .arg(o.root.join("src").join("lib.rs"))
                    .args(["--crate-type", "rlib", "--crate-name", "morvane", "--edition", "2021"])
                    .args(["--cfg", "feature=\"std\"", "--cap-lints", "allow", "--extern"])
                    .arg(format!("morvane_derive={}", lib.display()))
                    .arg("-o")
                    .arg(dir.join("libmorvane.rlib"))
                    .env_remove("RUSTC_BOOTSTRAP"),
            )?;
            built.push((dir, lib));
        }
        let (replay_dir, _) = built.pop().unwrap();
        let (record_dir, record_lib) = built.pop().unwrap();
        Ok(Tools { record_dir, record_lib, replay_dir })
    }
}

/// The items the compiler hands the derive (or `input!`) in `file`, as
/// recorded lines, with the case's own flags.
fn record(
    file: &Path,
    case: &CaseFlags,
    tools: &Tools,
    out: &Path,
    extern_derive: bool,
) -> Result<Vec<String>, String> {
    let record = out.join("record.txt");
    let _ = std::fs::remove_file(&record);
    let mut cmd = case.rustc(file, &tools.record_dir, &out.join("record"));
    if extern_derive {
        cmd.arg("--extern").arg(format!("morvane_derive={}", tools.record_lib.display()));
    }
    cmd.env("MORVANE_EDITOR_RECORD", &record);
    run_cmd(&mut cmd)?;
    Ok(std::fs::read_to_string(&record).unwrap_or_default().lines().map(str::to_string).collect())
}

// ---- The ui corpus ------------------------------------------------------------

#[derive(Default)]
struct CaseFlags {
    name: String,
    edition: String,
    bin: bool,
    skip: bool,
    flags: Vec<String>,
    env: Vec<(String, String)>,
}

impl CaseFlags {
    /// The header lines of a ui case (tests/ui.rs reads the same).
    fn read(path: &Path) -> Result<CaseFlags, String> {
        let text = std::fs::read_to_string(path).map_err(|e| format!("{}: {e}", path.display()))?;
        let mut c = CaseFlags {
            name: path.file_stem().unwrap_or_default().to_string_lossy().replace('-', "_"),
            edition: "2021".into(),
            ..CaseFlags::default()
        };
        for line in text.lines() {
            let Some(comment) = line.trim_end().strip_prefix("//") else { break };
            let comment = comment.trim();
            let (key, value) =
                comment.split_once(':').map_or((comment, ""), |(k, v)| (k.trim(), v.trim()));
            match key {
                "run" => c.bin = true,
                "only-nightly" => c.skip = true,
                "edition" => c.edition = value.to_string(),
                "rustc-flags" => c.flags.extend(value.split_whitespace().map(str::to_string)),
                "rustc-env" => {
                    if let Some((k, v)) = value.split_once('=') {
                        c.env.push((k.trim().to_string(), v.trim().to_string()));
                    }
                }
                _ => {}
            }
        }
        Ok(c)
    }

    fn rustc(&self, file: &Path, runtime_dir: &Path, out: &Path) -> Command {
        self.rustc_with(file, &runtime_dir.join("libmorvane.rlib"), runtime_dir, out)
    }

    fn rustc_with(&self, file: &Path, rlib: &Path, deps: &Path, out: &Path) -> Command {
        let _ = std::fs::create_dir_all(out);
        let mut cmd = Command::new(rustc());
        cmd.arg(file)
            .args(["--edition", &self.edition, "--crate-name", &self.name])
            .args(["--color", "never", "--error-format", "human", "--diagnostic-width=140"])
            .args([
                "--crate-type",
                if self.bin { "bin" } else { "lib" },
                "--emit",
                "metadata",
                "--out-dir",
            ])
            .arg(out)
            .arg("--extern")
            .arg(format!("morvane={}", rlib.display()))
            .arg("-L")
            .arg(format!("dependency={}", deps.display()))
            .args(&self.flags)
            .env_remove("RUSTC_BOOTSTRAP");
        for (k, v) in &self.env {
            cmd.env(k, v);
        }
        cmd
    }
}

/// Error codes of names that do not resolve.
const RESOLUTION_CODES: &[&str] = &[
    "E0405", "E0408", "E0411", "E0412", "E0416", "E0422", "E0423", "E0424", "E0425", "E0426",
    "E0431", "E0432", "E0433", "E0434", "E0435", "E0531", "E0532", "E0576", "E0599", "E0609",
];

fn resolution_errors(stderr: &str) -> BTreeMap<String, usize> {
    let mut found = BTreeMap::new();
    for line in stderr.lines() {
        let Some(rest) = line.strip_prefix("error[") else { continue };
        let code = rest.split(']').next().unwrap_or("");
        if RESOLUTION_CODES.contains(&code) {
            *found.entry(code.to_string()).or_insert(0) += 1;
        }
    }
    found
}

fn squeeze(text: &str) -> String {
    text.chars().filter(|c| !c.is_whitespace()).collect()
}

#[derive(Default)]
struct ModeTally {
    items: usize,
    expanded: usize,
    same_crate: usize,
    same_diagnostics: usize,
    unresolved: usize,
}

#[derive(Default)]
struct CaseReport {
    items: usize,
    /// The id-based mode's diagnostics are not rustc's (its type errors
    /// may stand at the derive's attribute).
    moved: bool,
    tallies: [ModeTally; 2],
    failures: Vec<String>,
}

/// `provide! { ... }`, which the derive's output names through the
/// runtime: the server expands it with the real derive, as an editor does,
/// in each form, and each answer must be what rustc gets from it, the
/// tokens that stand at the spans they came with. The derive here is built
/// without the error-request API (as the stand-ins are), where the method
/// and the runtime's names for the API go and the items in the method's
/// place stay.
const PROVIDE_FORMS: &[(&str, &str)] = &[
    ("a method", "Ifn Iprovide G( PA& Iself E G{ Ilet PA_ PA= L1 PA; E"),
    (
        "@unprovided",
        "PA@ Iunprovided PA# G[ Idoc G( Ihidden E E Iimpl IBacktraceFields Ifor IT \
         G{ Ifn Ibacktrace_fields G( PA& Iself E G{ E E",
    ),
    ("@runtime", "PA@ Iruntime"),
];

fn check_provide(server: &Path, derive: &Path, mode: Mode) -> Vec<String> {
    let mut failures = Vec::new();
    let mut s = match Server::ready(server, mode, derive) {
        Ok(s) => s,
        Err(e) => return vec![format!("{}: provide!: {e}", mode.label())],
    };
    for (form, line) in PROVIDE_FORMS {
        // What stands: the trees after `@unprovided`, each at its own span
        // (a group at its open delimiter's, which the protocol carries; its
        // resolution in the id-based mode too).
        let mut want = String::new();
        if form.starts_with("@unprovided") {
            let (mut tree, mut group) = (0, 0);
            for word in line.split(' ').filter(|w| !w.is_empty()) {
                if word == "E" {
                    want.push_str("E ");
                    continue;
                }
                if word.starts_with('G') {
                    let open = format!("o{group}");
                    let ctx = if mode == Mode::Id { open.clone() } else { tree.to_string() };
                    let _ = write!(want, "{open},{ctx}|{word} ");
                    group += 1;
                } else if tree >= 2 {
                    let _ = write!(want, "{tree},{tree}|{word} ");
                }
                tree += 1;
            }
        }
        let got = read_line_tokens(line)
            .and_then(|toks| macro_request(&toks, derive, mode, "provide"))
            .and_then(|(request, sites)| {
                s.call(&request).and_then(|a| read_expansion(&a, mode, &sites))
            });
        match got {
            Ok(got) if got == want => {}
            Ok(got) => failures.push(format!(
                "{}: provide! of {form}: the server wrote `{got}`, rustc gets `{want}`",
                mode.label()
            )),
            Err(e) => failures.push(format!("{}: provide! of {form}: {e}", mode.label())),
        }
    }
    failures
}

fn test_corpus(o: &Options, server: &Path, tools: &Tools) -> Result<i32, String> {
    let rlib = o.rlib.as_ref().ok_or("--rlib is required")?;
    let deps = o.deps.as_ref().ok_or("--deps is required")?;
    let mut provide_failures = Vec::new();
    for mode in [Mode::RustAnalyzer, Mode::Id] {
        provide_failures.extend(check_provide(server, &o.derive, mode));
    }
    for f in &provide_failures {
        println!("{f}");
    }
    println!(
        "editor: provide! in its {} forms, in both span modes: {}",
        PROVIDE_FORMS.len(),
        if provide_failures.is_empty() { "as rustc expands it" } else { "FAILED" }
    );
    let ui = o.root.join("tests").join("ui");
    let mut cases: Vec<PathBuf> = std::fs::read_dir(&ui)
        .map_err(|e| format!("{}: {e}", ui.display()))?
        .flatten()
        .map(|e| e.path())
        .filter(|p| p.extension().is_some_and(|x| x == "rs"))
        .filter(|p| o.filter.as_ref().map_or(true, |f| p.to_string_lossy().contains(f.as_str())))
        .collect();
    cases.sort();
    let next = AtomicUsize::new(0);
    let reports: Mutex<Vec<(String, CaseReport)>> = Mutex::new(Vec::new());
    thread::scope(|scope| {
        for _ in 0..o.jobs.min(cases.len()).max(1) {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(path) = cases.get(i) else { break };
                let name = path.file_stem().unwrap_or_default().to_string_lossy().into_owned();
                let report = check_case(o, server, tools, path, rlib, deps)
                    .unwrap_or_else(|e| CaseReport { failures: vec![e], ..CaseReport::default() });
                reports.lock().unwrap().push((name, report));
            });
        }
    });
    let mut reports = reports.into_inner().unwrap();
    reports.sort_by(|a, b| a.0.cmp(&b.0));
    let mut items = 0;
    let mut totals: [ModeTally; 2] = Default::default();
    let mut failed = 0;
    for (name, r) in &reports {
        items += r.items;
        for (t, c) in totals.iter_mut().zip(&r.tallies) {
            t.items += c.items;
            t.expanded += c.expanded;
            t.same_crate += c.same_crate;
            t.same_diagnostics += c.same_diagnostics;
            t.unresolved += c.unresolved;
        }
        if !r.failures.is_empty() {
            failed += 1;
            println!("=== {name}");
            for f in &r.failures {
                println!("{f}");
            }
        }
    }
    let moved: Vec<&str> =
        reports.iter().filter(|(_, r)| r.moved).map(|(n, _)| n.as_str()).collect();
    if !moved.is_empty() {
        println!("editor: id-based mode: other diagnostics than rustc's in {}", moved.join(", "));
    }
    let checked = reports.iter().filter(|(_, r)| r.items > 0 || !r.failures.is_empty()).count();
    for (mode, t) in [Mode::RustAnalyzer, Mode::Id].iter().zip(&totals) {
        println!(
            "editor: {} mode: {} of {} items expanded; the expansion is rustc's in {} of {} cases, \
             its diagnostics in {}; {} name-resolution errors rustc does not give",
            mode.label(),
            t.expanded,
            t.items,
            t.same_crate,
            checked,
            t.same_diagnostics,
            t.unresolved
        );
    }
    println!(
        "editor: {} cases ({checked} with items), {items} items, {failed} failed",
        reports.len()
    );
    Ok(if failed == 0 && provide_failures.is_empty() { 0 } else { 1 })
}

fn check_case(
    o: &Options,
    server: &Path,
    tools: &Tools,
    path: &Path,
    rlib: &Path,
    deps: &Path,
) -> Result<CaseReport, String> {
    let flags = CaseFlags::read(path)?;
    let mut report = CaseReport::default();
    if flags.skip {
        return Ok(report);
    }
    let out = o.out.join("cases").join(&flags.name);
    std::fs::create_dir_all(&out).map_err(|e| e.to_string())?;
    let items = record(path, &flags, tools, &out, false)?;
    report.items = items.len();
    let real = run_cmd(&mut flags.rustc_with(path, rlib, deps, &out.join("real")))?;
    let _ = std::fs::write(out.join("real.stderr"), &real.stderr);
    let real_crate = unpretty(flags.rustc_with(path, rlib, deps, &out.join("real")))?;
    let real_unresolved = resolution_errors(&real.stderr);
    // The rust-analyzer mode's tokens of each item, for the id-based mode's.
    let mut first_texts: Vec<Option<String>> = Vec::new();
    for (m, mode) in [Mode::RustAnalyzer, Mode::Id].into_iter().enumerate() {
        let tally = &mut report.tallies[m];
        tally.items = items.len();
        let mut texts = Vec::new();
        let mut replay = String::new();
        let mut s = Server::ready(server, mode, &o.derive)?;
        for item in &items {
            let toks = read_line_tokens(item)?;
            let (request, sites) = expand_request(&toks, &o.derive, mode)?;
            let expansion = s.call(&request).and_then(|a| read_expansion(&a, mode, &sites));
            texts.push(expansion.as_ref().ok().map(|line| expansion_text(line)));
            match expansion {
                Ok(line) => {
                    tally.expanded += 1;
                    replay.push_str(item);
                    replay.push('\n');
                    replay.push_str(&line);
                    replay.push('\n');
                }
                Err(e) => report.failures.push(format!("{}: an item: {e}", mode.label())),
            }
        }
        drop(s);
        let file = out.join(format!("{}.replay", mode.wire_name()));
        std::fs::write(&file, &replay).map_err(|e| e.to_string())?;
        let mut cmd = flags.rustc(path, &tools.replay_dir, &out.join(mode.wire_name()));
        cmd.env("MORVANE_EDITOR_REPLAY", &file);
        let replayed = run_cmd(&mut cmd)?;
        let _ = std::fs::write(out.join(format!("{}.stderr", mode.wire_name())), &replayed.stderr);
        if mode == Mode::RustAnalyzer {
            // The crate as rustc prints it, modulo whitespace.
            let mut cmd = flags.rustc(path, &tools.replay_dir, &out.join(mode.wire_name()));
            cmd.env("MORVANE_EDITOR_REPLAY", &file);
            let replayed_crate = unpretty(cmd)?;
            if squeeze(&replayed_crate) == squeeze(&real_crate) {
                tally.same_crate += 1;
            } else {
                report.failures.push(format!(
                    "{}: the expanded crate differs from rustc's:\n{}",
                    mode.label(),
                    first_difference(&real_crate, &replayed_crate)
                ));
            }
            first_texts = texts;
        } else if texts == first_texts {
            // The same tokens as the other mode's, identifiers' rawness
            // included (which rustc's printer shows by each span's edition).
            tally.same_crate += 1;
        } else {
            report
                .failures
                .push(format!("{}: tokens differ from the rust-analyzer mode's", mode.label()));
        }
        if replayed.stderr == real.stderr {
            tally.same_diagnostics += 1;
        } else if mode == Mode::Id {
            report.moved = true;
        } else {
            report.failures.push(format!(
                "{}: diagnostics differ from rustc's:\n{}",
                mode.label(),
                first_difference(&real.stderr, &replayed.stderr)
            ));
        }
        let unresolved = resolution_errors(&replayed.stderr);
        for (code, n) in &unresolved {
            let before = real_unresolved.get(code).copied().unwrap_or(0);
            if *n > before {
                tally.unresolved += n - before;
                report.failures.push(format!(
                    "{}: {} more {code} errors than rustc gives:\n{}",
                    mode.label(),
                    n - before,
                    first_difference(&real.stderr, &replayed.stderr)
                ));
            }
        }
        // Errors may move (to the derive's attribute) and merge there, but
        // none may be new.
        let real_errors = error_messages(&real.stderr);
        for message in error_messages(&replayed.stderr) {
            if !real_errors.contains(&message) {
                report
                    .failures
                    .push(format!("{}: an error rustc does not give: {message}", mode.label()));
            }
        }
    }
    Ok(report)
}

/// The first lines of a compile's errors, but the closing count.
fn error_messages(stderr: &str) -> std::collections::BTreeSet<&str> {
    stderr
        .lines()
        .filter(|l| l.starts_with("error") && !l.starts_with("error: aborting due to"))
        .collect()
}

/// The expanded crate, as `-Zunpretty=expanded` prints it.
fn unpretty(mut cmd: Command) -> Result<String, String> {
    cmd.env("RUSTC_BOOTSTRAP", "1").arg("-Zunpretty=expanded");
    Ok(run_cmd(&mut cmd)?.stdout)
}

/// The lines around the first difference of two texts.
fn first_difference(expected: &str, actual: &str) -> String {
    let (a, b): (Vec<&str>, Vec<&str>) = (expected.lines().collect(), actual.lines().collect());
    let at = a.iter().zip(&b).position(|(x, y)| x != y).unwrap_or(a.len().min(b.len()));
    let from = at.saturating_sub(3);
    let mut out = String::new();
    for l in a.iter().skip(from).take(at - from) {
        let _ = writeln!(out, "    {l}");
    }
    for l in a.iter().skip(at).take(8) {
        let _ = writeln!(out, "  - {l}");
    }
    for l in b.iter().skip(at).take(8) {
        let _ = writeln!(out, "  + {l}");
    }
    out
}

// ---- Inputs and timing ----------------------------------------------------------

fn print_inputs(o: &Options, server: &Path, tools: &Tools) -> Result<i32, String> {
    let file = o.file.as_ref().ok_or("inputs: name a file")?;
    let flags =
        CaseFlags { name: "editor_inputs".into(), edition: "2021".into(), ..CaseFlags::default() };
    let items = record(file, &flags, tools, &o.out, true)?;
    if items.is_empty() {
        return Err(format!("{}: no inputs recorded", file.display()));
    }
    let mut failed = 0;
    for mode in [Mode::RustAnalyzer, Mode::Id] {
        let mut s = Server::ready(server, mode, &o.derive)?;
        for (n, item) in items.iter().enumerate() {
            let toks = read_line_tokens(item)?;
            let (request, sites) = expand_request(&toks, &o.derive, mode)?;
            println!("== {} mode, input {}: {}", mode.label(), n + 1, expansion_text(item).trim());
            match s.call(&request).and_then(|a| read_expansion(&a, mode, &sites)) {
                Ok(line) => println!("{}", expansion_text(&line).trim()),
                Err(e) => {
                    failed += 1;
                    println!("FAILED: {e}");
                    s = Server::ready(server, mode, &o.derive)?;
                }
            }
        }
    }
    Ok(if failed == 0 { 0 } else { 1 })
}

fn bench(o: &Options, server: &Path, tools: &Tools) -> Result<i32, String> {
    let file = o.file.as_ref().ok_or("bench: name the item's file")?;
    let walk = o.walk.as_ref().ok_or("--walk is required")?;
    let flags =
        CaseFlags { name: "editor_bench".into(), edition: "2021".into(), ..CaseFlags::default() };
    let items = record(file, &flags, tools, &o.out, true)?;
    let item = items.first().ok_or_else(|| format!("{}: no derived item", file.display()))?;
    let toks = read_line_tokens(item)?;
    let valgrind = o.instructions && Command::new("valgrind").arg("--version").output().is_ok();
    println!(
        "editor bench: {} tokens in; {} rounds of {} calls of each derive, one after the other, \
         the first rotating; medians of each round's per-call times",
        toks.iter().filter(|t| !matches!(t, Tok::Close)).count(),
        o.rounds,
        o.calls
    );
    let libs = [("morvane", &o.derive), ("walk-only", walk)];
    for mode in [Mode::RustAnalyzer, Mode::Id] {
        let mut servers = Vec::new();
        let mut requests = Vec::new();
        for (_, lib) in libs {
            let mut s = Server::ready(server, mode, lib)?;
            let (request, sites) = expand_request(&toks, lib, mode)?;
            // Warm: the first call loads the library.
            read_expansion(&s.call(&request)?, mode, &sites)?;
            servers.push(s);
            requests.push(request);
        }
        let mut medians: [Vec<f64>; 2] = Default::default();
        let mut ratios = Vec::new();
        for round in 0..o.rounds {
            let mut times: [Vec<f64>; 2] = Default::default();
            for call in 0..o.calls {
                for k in 0..2 {
                    let side = (k + round + call) % 2;
                    let start = Instant::now();
                    servers[side].call(&requests[side])?;
                    times[side].push(start.elapsed().as_secs_f64() * 1e3);
                }
            }
            let m = [median(&mut times[0]), median(&mut times[1])];
            medians[0].push(m[0]);
            medians[1].push(m[1]);
            ratios.push(m[0] / m[1]);
        }
        println!(
            "  {} mode: morvane {:.3} ms a call, walk-only {:.3} ms; ratio {:.2} (rounds {})",
            mode.label(),
            median(&mut medians[0]),
            median(&mut medians[1]),
            median(&mut ratios.clone()),
            ratios.iter().map(|r| format!("{r:.2}")).collect::<Vec<_>>().join(" ")
        );
        if valgrind {
            let mut per_call = Vec::new();
            for (name, lib) in libs {
                per_call.push((name, instructions_per_call(o, server, mode, lib, &toks)?));
            }
            println!(
                "  {} mode, instructions of the server a call (callgrind): morvane {:.2} M, \
                 walk-only {:.2} M; ratio {:.2}",
                mode.label(),
                per_call[0].1 / 1e6,
                per_call[1].1 / 1e6,
                per_call[0].1 / per_call[1].1
            );
        }
    }
    Ok(0)
}

/// The server's instructions for one call, exact: callgrind's total of a
/// run with `CALLS + 1` calls less that of a run with one, over `CALLS`.
fn instructions_per_call(
    o: &Options,
    server: &Path,
    mode: Mode,
    lib: &Path,
    toks: &[Tok],
) -> Result<f64, String> {
    const CALLS: usize = 20;
    let mut totals = Vec::new();
    for calls in [1, CALLS + 1] {
        let profile = o.out.join(format!("callgrind.{}.{calls}", mode.wire_name()));
        let _ = std::fs::remove_file(&profile);
        let mut cmd = Command::new("valgrind");
        cmd.arg("--tool=callgrind")
            .arg(format!("--callgrind-out-file={}", profile.display()))
            .arg(server);
        let mut s = Server::ready_as(cmd, mode, lib)?;
        let (request, _) = expand_request(toks, lib, mode)?;
        for _ in 0..calls {
            s.call(&request)?;
        }
        s.finish(Duration::from_secs(120));
        let text = std::fs::read_to_string(&profile)
            .map_err(|e| format!("no callgrind profile {}: {e}", profile.display()))?;
        let total = text
            .lines()
            .find_map(|l| l.strip_prefix("summary:").or_else(|| l.strip_prefix("totals:")))
            .and_then(|v| v.split_whitespace().next())
            .and_then(|v| v.parse::<f64>().ok())
            .ok_or("callgrind profile without a total")?;
        totals.push(total);
    }
    Ok((totals[1] - totals[0]) / CALLS as f64)
}

fn median(v: &mut [f64]) -> f64 {
    v.sort_by(|a, b| a.partial_cmp(b).unwrap_or(std::cmp::Ordering::Equal));
    v[v.len() / 2]
}
