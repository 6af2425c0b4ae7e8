//! Messages: one `#[error("...", args...)]` and the `format!` that must print
//! the same text, written with explicit arguments only (each placeholder
//! `{N:...}`, each width and precision `N$`), so that the oracle shares no
//! rewriting with the derive.

use super::kinds::{self, Kind, DEBUG, DISPLAY, POINTER, SPEC_TRAITS};
use super::rng::Rng;
use super::{Lints, Stats, GENERATE};

/// A field as a message sees it.
pub struct MsgField {
    /// The name a placeholder can use (`code`, `0`), if any: a raw field
    /// has none.
    pub placeholder: Option<String>,
    /// `.code`, `.r#type`, `.0`.
    pub shorthand: String,
    pub kind: Kind,
    /// The field's traits (a type parameter's are those it stands for).
    pub traits: u16,
    /// Its type is a type parameter.
    pub generic: bool,
}

pub struct Message {
    /// The attribute's contents: `"...", args`.
    pub attr: String,
    /// `format!(...)`'s arguments over the locals `f0`, `f1`, ... bound to
    /// the fields.
    pub oracle: String,
    /// The fields the oracle reads.
    pub reads: Vec<usize>,
    /// Generic fields shown through an argument, which the derive infers
    /// no bound for: the item states `Display + Debug` itself.
    pub bounded: Vec<usize>,
    /// The named arguments, bare.
    pub names: Vec<String>,
    /// Shows `{self:?}`: the item's type parameters need `Debug`.
    pub shows_self: bool,
}

struct Arg {
    /// In the attribute, with shorthands.
    derive: String,
    /// In the oracle, over the field locals.
    traits: u16,
    usize_ok: bool,
    name: Option<String>,
    oracle_index: usize,
}

struct Gen<'a> {
    rng: &'a mut Rng,
    stats: &'a mut Stats,
    fields: &'a [MsgField],
    tuple: bool,
    /// A tuple container either names its fields by number or has
    /// positional arguments: both at once is ambiguous.
    digits: bool,
    raw: bool,
    text: String,
    oracle_text: String,
    positional: Vec<Arg>,
    named: Vec<Arg>,
    implicit: usize,
    oracle_args: Vec<String>,
    reads: Vec<usize>,
    bounded: Vec<usize>,
    /// A field whose name a named argument takes.
    shadowed: Option<usize>,
    lints: Lints,
    /// The last width or precision named a field.
    last_count_was_field: bool,
}

/// Literal text between placeholders, as written in the literal (escapes
/// included) for normal and raw strings.
const TEXT: &[&str] = &[
    "",
    " ",
    " ",
    "-",
    "code ",
    ": ",
    "{{",
    "}}",
    "a{{b}}c",
    "é€",
    "\\t",
    "\\\"q\\\"",
    "\\u{1F600}",
    "\\\\",
];
const RAW_TEXT: &[&str] =
    &["", " ", " ", "-", "code ", ": ", "{{", "}}", "é€", "\\t", "\"q\"", "\\"];

pub fn generate(
    rng: &mut Rng,
    stats: &mut Stats,
    fields: &[MsgField],
    tuple: bool,
    lints: Lints,
) -> Message {
    let digits = tuple && rng.chance(60);
    let raw = rng.chance(12);
    let mut g = Gen {
        rng,
        stats,
        fields,
        tuple,
        digits,
        raw,
        text: String::new(),
        oracle_text: String::new(),
        positional: Vec::new(),
        named: Vec::new(),
        implicit: 0,
        oracle_args: Vec::new(),
        reads: Vec::new(),
        bounded: Vec::new(),
        shadowed: None,
        lints,
        last_count_was_field: false,
    };
    g.pick_shadow();
    let placeholders = match g.rng.below(10) {
        0 => 0,
        1..=3 => 1,
        4..=6 => 2,
        7..=8 => 3,
        _ => 5,
    };
    g.push_text();
    for _ in 0..placeholders {
        g.placeholder();
        g.push_text();
    }
    // A shadowing argument is shown at least once, else it would be unused.
    let shadow = g.shadowed.and_then(|i| g.fields[i].placeholder.clone());
    if shadow.is_some() && !g.named.iter().any(|a| a.name == shadow) {
        g.placeholder_of_shadow();
    }
    g.finish()
}

impl Gen<'_> {
    fn push_text(&mut self) {
        let t = if self.raw { *self.rng.pick(RAW_TEXT) } else { *self.rng.pick(TEXT) };
        self.text.push_str(t);
        self.oracle_text.push_str(t);
    }

    fn pick_shadow(&mut self) {
        if self.tuple || !self.rng.chance(10) {
            return;
        }
        if self.lints.forbids_style() && !GENERATE.shadowing_arguments_under_forbid {
            return;
        }
        let named: Vec<usize> =
            (0..self.fields.len()).filter(|&i| self.fields[i].placeholder.is_some()).collect();
        if named.is_empty() {
            return;
        }
        self.shadowed = Some(*self.rng.pick(&named));
        self.stats.add("msg: named argument shadows a field");
    }

    fn placeholder_of_shadow(&mut self) {
        let Some(i) = self.shadowed else { return };
        let name = self.fields[i].placeholder.clone().unwrap();
        let at = self.shadow_arg(&name);
        let spec = self.spec(self.named[at].traits);
        self.write_placeholder(&name, &spec.0, &spec.1, self.named[at].oracle_index);
    }

    fn shadow_arg(&mut self, name: &str) -> usize {
        if let Some(at) = self.named.iter().position(|a| a.name.as_deref() == Some(name)) {
            return at;
        }
        let index = self.oracle_args.len();
        self.oracle_args.push("'z'".to_string());
        self.named.push(Arg {
            derive: "'z'".to_string(),
            traits: DISPLAY | DEBUG,
            usize_ok: false,
            name: Some(name.to_string()),
            oracle_index: index,
        });
        self.named.len() - 1
    }

    /// Fields a placeholder may name directly.
    fn nameable(&self) -> Vec<usize> {
        (0..self.fields.len())
            .filter(|&i| {
                self.fields[i].traits != 0
                    && self.fields[i].placeholder.is_some()
                    && Some(i) != self.shadowed
                    && (!self.tuple || self.digits)
            })
            .collect()
    }

    fn positional_allowed(&self) -> bool {
        !(self.tuple && self.digits)
    }

    fn placeholder(&mut self) {
        let nameable = self.nameable();
        let choice = self.rng.below(100);
        if self.shadowed.is_some() && choice < 8 {
            self.stats.add("placeholder: a shadowing named argument");
            return self.placeholder_of_shadow();
        }
        // The value itself, by its `Debug` (its `Display` would recurse).
        if choice >= 96 {
            self.stats.add("placeholder: {self:?}");
            let spec = if self.rng.chance(30) { ":#?" } else { ":?" };
            let index = self.oracle_arg("v".to_string());
            return self.write_placeholder("self", spec, spec, index);
        }
        if !nameable.is_empty() && choice < 55 {
            let i = *self.rng.pick(&nameable);
            let f = &self.fields[i];
            // A path shows only through the display wrapper, which only a
            // placeholder without a spec takes.
            let (spec, oracle_spec, trait_) = if f.kind == Kind::Path && self.rng.chance(50) {
                (String::new(), ":".to_string(), DISPLAY)
            } else if f.kind == Kind::Path {
                self.spec_with_trait(DEBUG)
            } else {
                self.spec_with_trait(f.traits)
            };
            let name = f.placeholder.clone().unwrap();
            let value = if trait_ == POINTER {
                format!("*f{i}")
            } else if trait_ == DISPLAY {
                f.kind.shown(&format!("f{i}"))
            } else {
                format!("f{i}")
            };
            let index = self.oracle_arg(value);
            self.read(i);
            self.stats.add(if self.tuple {
                "placeholder: field by number"
            } else {
                "placeholder: field by name"
            });
            return self.write_placeholder(&name, &spec, &oracle_spec, index);
        }
        // An explicit argument: a new one, or one already there.
        let reuse = self.rng.chance(20);
        if reuse && !self.named.is_empty() && self.rng.chance(60) {
            let at = self.rng.below(self.named.len());
            let (spec, oracle_spec) = self.spec(self.named[at].traits);
            let name = self.named[at].name.clone().unwrap();
            let index = self.named[at].oracle_index;
            self.stats.add("placeholder: named argument used again");
            return self.write_placeholder(&name, &spec, &oracle_spec, index);
        }
        // In a tuple container a number names a field: positional
        // arguments are only taken in turn there.
        if reuse && !self.positional.is_empty() && !self.tuple {
            let at = self.rng.below(self.positional.len());
            let (spec, oracle_spec) = self.spec(self.positional[at].traits);
            let index = self.positional[at].oracle_index;
            self.stats.add("placeholder: positional argument by number");
            return self.write_placeholder(&at.to_string(), &spec, &oracle_spec, index);
        }
        let arg = self.new_arg(false);
        let in_turn = self.implicit == self.positional.len();
        if self.positional_allowed() && (in_turn || !self.tuple) && self.rng.chance(55) {
            // `.*` takes the next positional argument as the precision.
            let star = self.implicit == self.positional.len() && self.rng.chance(12);
            let mut star_index = None;
            if star {
                let p = self.new_usize_arg();
                star_index = Some(p.oracle_index);
                self.positional.push(p);
                self.implicit += 1;
                self.stats.add("spec: precision .*");
            }
            let (spec, oracle_spec, _) = self.spec_with(arg.traits, star_index);
            let index = arg.oracle_index;
            let implicit =
                self.implicit == self.positional.len() && (self.tuple || self.rng.chance(70));
            let name = if implicit {
                self.implicit += 1;
                self.stats.add("placeholder: next positional argument {}");
                String::new()
            } else {
                self.stats.add("placeholder: positional argument by number");
                self.positional.len().to_string()
            };
            self.positional.push(arg);
            return self.write_placeholder(&name, &spec, &oracle_spec, index);
        }
        // The spec first: its widths may take names of their own.
        let (spec, oracle_spec) = self.spec(arg.traits);
        let name = self.fresh_name();
        let index = arg.oracle_index;
        self.named.push(Arg { name: Some(name.clone()), ..arg });
        self.stats.add("placeholder: named argument");
        self.write_placeholder(&name, &spec, &oracle_spec, index)
    }

    fn fresh_name(&mut self) -> String {
        const NAMES: &[&str] =
            &["lim", "n", "extra", "w2", "__display_code", "__field_x", "_hint", "r#type", "what"];
        loop {
            let name = *self.rng.pick(NAMES);
            let bare = name.trim_start_matches("r#");
            let taken = self
                .named
                .iter()
                .any(|a| a.name.as_deref().map(|n| n.trim_start_matches("r#")) == Some(bare))
                || self.fields.iter().any(|f| f.placeholder.as_deref() == Some(bare))
                || (self.lints.forbids_style()
                    && !GENERATE.shadowing_arguments_under_forbid
                    && self.fields.iter().any(|f| f.shorthand.trim_start_matches(".r#") == bare));
            if !taken {
                if name.starts_with("r#") {
                    self.stats.add("named argument: raw name");
                }
                return name.to_string();
            }
            if self.named.len() >= NAMES.len() - 3 {
                return format!("a{}", self.named.len());
            }
        }
    }

    fn oracle_arg(&mut self, value: String) -> usize {
        self.oracle_args.push(value);
        self.oracle_args.len() - 1
    }

    fn bound(&mut self, field: usize) {
        if !self.bounded.contains(&field) {
            self.bounded.push(field);
        }
    }

    fn read(&mut self, field: usize) {
        if !self.reads.contains(&field) {
            self.reads.push(field);
        }
    }

    /// A new argument's value.
    fn new_arg(&mut self, need_usize: bool) -> Arg {
        if need_usize {
            return self.new_usize_arg();
        }
        let fields = self.fields;
        let shown: Vec<usize> =
            (0..fields.len()).filter(|&i| fields[i].traits & (DISPLAY | DEBUG) != 0).collect();
        let (derive, oracle, traits, usize_ok) = match self.rng.below(100) {
            0..=39 if !shown.is_empty() => {
                let i = *self.rng.pick(&shown);
                self.read(i);
                self.stats.add("argument: .field");
                // A path shows only through `.display()`, which the shorthand
                // does not add.
                let mut traits =
                    if fields[i].kind == Kind::Path { DEBUG } else { fields[i].traits & !POINTER };
                if fields[i].generic {
                    traits &= DISPLAY | DEBUG;
                    self.bound(i);
                }
                (fields[i].shorthand.clone(), format!("f{i}"), traits, false)
            }
            40..=54 if !shown.is_empty() => {
                // A nested macro over a field, written the way users do.
                let display: Vec<usize> =
                    shown.iter().copied().filter(|&i| fields[i].traits & DISPLAY != 0).collect();
                let i = if display.is_empty() { shown[0] } else { *self.rng.pick(&display) };
                self.read(i);
                let f = &fields[i];
                let traits = if f.generic { f.traits & (DISPLAY | DEBUG) } else { f.traits };
                if f.generic {
                    self.bound(i);
                }
                let inner = self.nested_spec(traits);
                let displayed = !inner.contains('?') && !inner.contains('x');
                let mac = if self.rng.chance(60) { "format" } else { "format_args" };
                let path = f.kind == Kind::Path && displayed;
                let capture = f.placeholder.is_some()
                    && !self.tuple
                    && !path
                    && GENERATE.field_by_name_beyond_message
                    && self.rng.chance(60);
                let derive = if capture {
                    self.stats.add("argument: nested macro capturing a field");
                    let name = f.placeholder.clone().unwrap();
                    format!("{mac}!(\"[{}]\")", inner.replacen('{', &format!("{{{name}"), 1))
                } else if path {
                    format!("{mac}!(\"[{inner}]\", {}.display())", f.shorthand)
                } else {
                    self.stats.add("argument: nested macro with a .field argument");
                    format!("{mac}!(\"[{inner}]\", {})", f.shorthand)
                };
                let value = if path { format!("f{i}.display()") } else { format!("f{i}") };
                let oracle = format!("{mac}!(\"[{inner}]\", {value})");
                self.stats.add(if mac == "format" {
                    "argument: format!"
                } else {
                    "argument: format_args!"
                });
                (derive, oracle, DISPLAY | DEBUG, false)
            }
            55..=69 => return self.new_usize_arg(),
            70..=79 => {
                self.stats.add("argument: char");
                ("'c'".to_string(), "'c'".to_string(), DISPLAY | DEBUG, false)
            }
            80..=89 => {
                self.stats.add("argument: string literal");
                ("\"lit\"".to_string(), "\"lit\"".to_string(), DISPLAY | DEBUG, false)
            }
            _ => {
                self.stats.add("argument: expression");
                ("1 + 2 * 3".to_string(), "1 + 2 * 3".to_string(), kinds::INTEGER, true)
            }
        };
        let oracle_index = self.oracle_arg(oracle);
        Arg { derive, traits, usize_ok, name: None, oracle_index }
    }

    fn new_usize_arg(&mut self) -> Arg {
        let fields = self.fields;
        let sizes: Vec<usize> = (0..fields.len()).filter(|&i| fields[i].kind.is_usize()).collect();
        let lens: Vec<usize> =
            (0..fields.len()).filter(|&i| fields[i].kind.has_len() && !fields[i].generic).collect();
        let (derive, oracle) = match self.rng.below(3) {
            0 if !sizes.is_empty() => {
                let i = *self.rng.pick(&sizes);
                self.read(i);
                self.stats.add("argument: *.field (usize)");
                (format!("*{}", fields[i].shorthand), format!("*f{i}"))
            }
            1 if !lens.is_empty() => {
                let i = *self.rng.pick(&lens);
                self.read(i);
                self.stats.add("argument: .field.len()");
                (format!("{}.len()", fields[i].shorthand), format!("f{i}.len()"))
            }
            _ => {
                let n = 1 + self.rng.below(9);
                self.stats.add("argument: integer");
                (n.to_string(), n.to_string())
            }
        };
        let oracle_index = self.oracle_arg(oracle);
        Arg { derive, traits: kinds::INTEGER, usize_ok: true, name: None, oracle_index }
    }

    /// A placeholder for a nested `format!`, the same in the derive's
    /// argument and in the oracle.
    fn nested_spec(&mut self, traits: u16) -> String {
        let mut options = vec!["{}", "{:>4}", "{:?}"];
        if traits & kinds::LOWER_HEX != 0 {
            options.push("{:#x}");
        }
        if traits & DISPLAY == 0 {
            options.retain(|o| o.contains('?'));
        }
        self.rng.pick(&options).to_string()
    }

    fn spec(&mut self, traits: u16) -> (String, String) {
        let (s, o, _) = self.spec_with_trait(traits);
        (s, o)
    }

    /// A format spec for a value with `traits`: the derive's text, the
    /// oracle's, and the trait it selects.
    fn spec_with_trait(&mut self, traits: u16) -> (String, String, u16) {
        self.spec_with(traits, None)
    }

    /// With `star`, the precision is `.*`, taken from the oracle's argument
    /// `star`.
    fn spec_with(&mut self, traits: u16, star: Option<usize>) -> (String, String, u16) {
        let traits = if star.is_some() { traits & !POINTER } else { traits };
        let mut choices: Vec<(u16, &str)> = Vec::new();
        if traits & DISPLAY != 0 {
            choices.push((DISPLAY, ""));
            choices.push((DISPLAY, ""));
        }
        if traits & DEBUG != 0 {
            choices.push((DEBUG, "?"));
            choices.push((DEBUG, if self.rng.chance(50) { "x?" } else { "X?" }));
        }
        for &(bit, letter) in SPEC_TRAITS {
            if traits & bit != 0 {
                choices.push((bit, letter));
            }
        }
        // Few types are pointers: their one trait is drawn more often.
        if traits & POINTER != 0 {
            choices.extend([(POINTER, "p"), (POINTER, "p"), (POINTER, "p")]);
        }
        let (trait_, letter) = *self.rng.pick(&choices);
        self.stats.add(&format!("trait: {}", if letter.is_empty() { "Display" } else { letter }));
        if star.is_none() && !self.rng.chance(45) {
            // No spec at all, or an empty one after the colon.
            let colon = if letter.is_empty() && self.rng.chance(20) {
                ":"
            } else if letter.is_empty() {
                ""
            } else {
                ":"
            };
            return (format!("{colon}{letter}"), format!(":{letter}"), trait_);
        }
        let mut s = String::from(":");
        let mut o = String::from(":");
        if self.rng.chance(40) {
            let fill = *self.rng.pick(&["", "*", "-", "_", "~", "="]);
            let align = *self.rng.pick(&["<", "^", ">"]);
            s.push_str(fill);
            s.push_str(align);
            o.push_str(fill);
            o.push_str(align);
            self.stats.add("spec: fill/align");
        }
        if self.rng.chance(15) {
            s.push('+');
            o.push('+');
            self.stats.add("spec: sign");
        }
        if self.rng.chance(20) {
            s.push('#');
            o.push('#');
            self.stats.add("spec: #");
        }
        let (w, ow) = self.count("width");
        let width_by_field = self.last_count_was_field;
        if !w.is_empty() && !w.ends_with('$') && self.rng.chance(20) {
            s.push('0');
            o.push('0');
            self.stats.add("spec: 0");
        }
        s.push_str(&w);
        o.push_str(&ow);
        if let Some(p) = star {
            s.push_str(".*");
            o.push_str(&format!(".{p}$"));
        } else if trait_ != POINTER && self.rng.chance(30) {
            // A width that is no name before a precision naming a field:
            // G8.
            let field_ok =
                w.is_empty() || width_by_field || GENERATE.precision_by_field_after_unnamed_width;
            let (p, op) = self.count_of("precision", field_ok);
            if !p.is_empty() {
                s.push('.');
                s.push_str(&p);
                o.push('.');
                o.push_str(&op);
            }
        }
        s.push_str(letter);
        o.push_str(letter);
        (s, o, trait_)
    }

    /// A width or precision: `5`, `name$` of a field or an argument, `N$`.
    fn count(&mut self, what: &str) -> (String, String) {
        self.count_of(what, true)
    }

    /// With `field_ok` false, no field's name.
    fn count_of(&mut self, what: &str, field_ok: bool) -> (String, String) {
        self.last_count_was_field = false;
        if !self.rng.chance(55) {
            return (String::new(), String::new());
        }
        let sizes: Vec<usize> = (0..self.fields.len())
            .filter(|&i| {
                self.fields[i].kind.is_usize()
                    && self.fields[i].placeholder.is_some()
                    && !self.tuple
                    && Some(i) != self.shadowed
            })
            .collect();
        match self.rng.below(10) {
            0..=3 if !sizes.is_empty() && GENERATE.field_by_name_beyond_message && field_ok => {
                let i = *self.rng.pick(&sizes);
                self.read(i);
                self.last_count_was_field = true;
                let index = self.oracle_arg(format!("*f{i}"));
                self.stats.add(&format!("spec: {what} by field name$"));
                (format!("{}$", self.fields[i].placeholder.clone().unwrap()), format!("{index}$"))
            }
            4..=5 => {
                // A named argument, new or already there.
                if let Some(at) = self.named.iter().position(|a| a.usize_ok) {
                    if self.rng.chance(50) {
                        self.stats.add(&format!("spec: {what} by named argument$ used again"));
                        let a = &self.named[at];
                        let name = a.name.clone().unwrap();
                        return (
                            format!("{}$", name.trim_start_matches("r#")),
                            format!("{}$", a.oracle_index),
                        );
                    }
                }
                let arg = self.new_usize_arg();
                let name = self.fresh_name();
                let out = (
                    format!("{}$", name.trim_start_matches("r#")),
                    format!("{}$", arg.oracle_index),
                );
                self.named.push(Arg { name: Some(name), ..arg });
                self.stats.add(&format!("spec: {what} by named argument$"));
                out
            }
            // Not in a tuple container, where the value after it would
            // have to be named by number.
            6..=7 if !self.tuple => {
                let arg = self.new_usize_arg();
                let out = (format!("{}$", self.positional.len()), format!("{}$", arg.oracle_index));
                self.positional.push(arg);
                self.stats.add(&format!("spec: {what} by positional argument N$"));
                out
            }
            _ => {
                let n = 1 + self.rng.below(if what == "width" { 12 } else { 5 });
                self.stats.add(&format!("spec: {what} literal"));
                (n.to_string(), n.to_string())
            }
        }
    }

    fn write_placeholder(&mut self, name: &str, spec: &str, oracle_spec: &str, index: usize) {
        self.text.push('{');
        // A raw argument's placeholder takes its bare name.
        self.text.push_str(name.trim_start_matches("r#"));
        self.text.push_str(spec);
        self.text.push('}');
        self.oracle_text.push_str(&format!("{{{index}{oracle_spec}}}"));
    }

    fn finish(self) -> Message {
        let quote =
            |s: &str, raw: bool| if raw { format!("r#\"{s}\"#") } else { format!("\"{s}\"") };
        let mut attr = quote(&self.text, self.raw);
        for a in &self.positional {
            attr.push_str(", ");
            attr.push_str(&a.derive);
        }
        for a in &self.named {
            attr.push_str(&format!(", {} = {}", a.name.as_ref().unwrap(), a.derive));
        }
        let mut oracle = quote(&self.oracle_text, self.raw);
        for a in &self.oracle_args {
            oracle.push_str(", ");
            oracle.push_str(a);
        }
        let names = self
            .named
            .iter()
            .map(|a| a.name.clone().unwrap().trim_start_matches("r#").to_string())
            .collect();
        let shows_self = self.text.contains("{self:");
        Message { attr, oracle, reads: self.reads, bounded: self.bounded, names, shows_self }
    }
}
