//! One generated error type: its source in one of the contexts users write
//! types in, and the check that holds its `Display`, `source()` and `From`
//! to what the model expects.

use super::kinds::{
    Kind, DEFAULT_DISPLAY_KINDS, DEFAULT_ERROR_KINDS, DISPLAY_KINDS, ERROR_KINDS, GENERIC_KINDS,
};
use super::message::{self, MsgField};
use super::rng::Rng;
use super::{Crate, Lints, Stats, GENERATE};

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Context {
    Root,
    Module,
    Function,
    ConstBlock,
    /// `macro_rules!` that passes the caller's tokens through.
    MacroTokens,
    /// `macro_rules!` that writes the derive and the item's shell, the
    /// caller giving the message, fields and attributes.
    MacroShell,
    /// A module with its own `String` type.
    Shadowing,
}

impl Context {
    pub const ALL: &'static [Context] = &[
        Context::Root,
        Context::Module,
        Context::Function,
        Context::ConstBlock,
        Context::MacroTokens,
        Context::MacroShell,
        Context::Shadowing,
    ];

    pub fn describe(self) -> &'static str {
        match self {
            Context::Root => "crate root",
            Context::Module => "module",
            Context::Function => "inside a function",
            Context::ConstBlock => "inside `const _: () = {...}`",
            Context::MacroTokens => "macro_rules! passing the caller's tokens",
            Context::MacroShell => {
                "macro_rules! writing the derive, the caller's message and fields"
            }
            Context::Shadowing => "module with its own `String`",
        }
    }
}

#[derive(Clone, Copy, PartialEq, Eq)]
enum Shape {
    Named,
    Tuple,
    Unit,
}

#[derive(Clone, Copy, PartialEq, Eq)]
enum Role {
    Plain,
    Source,
    From,
    Transparent,
}

struct Field {
    /// As written in the item: `code`, `r#type`, `async`; empty in a tuple.
    name: String,
    kind: Kind,
    param: Option<String>,
    source: bool,
    from: bool,
    backtrace: bool,
    /// `#[location]`.
    location: bool,
    /// `#[from(others = default)]` on the `#[from]` field.
    others_default: bool,
    /// Beside `#[from(others = default)]`: `From` gives it its default.
    filled_by_default: bool,
    deprecated: bool,
}

impl Field {
    fn ty(&self) -> String {
        self.param.clone().unwrap_or_else(|| self.kind.ty().to_string())
    }
}

enum Shown {
    Message(message::Message),
    Transparent,
    /// `#[error(fmt = path)]`: the path and the function's name.
    Fmt(String, String),
    /// The enum's own attribute.
    Inherited,
}

struct Container {
    /// The variant's name; none for a struct.
    variant: Option<String>,
    shape: Shape,
    fields: Vec<Field>,
    shown: Shown,
    deprecated: bool,
}

#[derive(Clone, Copy, PartialEq, Eq)]
enum Inherit {
    Maybe,
    Always,
}

/// What an enum says for the variants that say nothing.
enum EnumAttr {
    None,
    Message(message::Message),
    Transparent,
    Fmt(String, String),
}

pub struct Item {
    pub id: usize,
    pub context: Context,
    /// The item in its context, with what it needs beside it (`fmt`
    /// functions, the module around it): what a reproduction shows.
    pub text: String,
    /// The item alone, with its `fmt` functions: the heart of a
    /// reproduction.
    pub decl: String,
    /// Calls in `main`.
    pub call: String,
    pub macros: Vec<&'static str>,
    pub uses_io: bool,
    pub uses_alloc: bool,
}

pub fn generate(rng: &mut Rng, stats: &mut Stats, krate: &Crate, id: usize) -> Item {
    let mut g = ItemGen {
        rng,
        stats,
        krate,
        id,
        params: Vec::new(),
        from_types: Vec::new(),
        generic_from: false,
        defaulted: false,
        reserved: Vec::new(),
        shared: None,
    };
    g.item()
}

struct ItemGen<'a> {
    rng: &'a mut Rng,
    stats: &'a mut Stats,
    krate: &'a Crate,
    id: usize,
    /// Type parameters: name, the kind it stands for, written bound.
    params: Vec<(String, Kind, String)>,
    /// The types `From` impls convert from, so that no two conflict.
    from_types: Vec<&'static str>,
    generic_from: bool,
    /// Built by `Default` (deprecated fields under `forbid(deprecated)`).
    defaulted: bool,
    /// Names no field may take (the enum's named arguments, while G3 is
    /// open).
    reserved: Vec<String>,
    /// The field an enum's message shows, which each variant that inherits
    /// it has first.
    shared: Option<(String, Kind)>,
}

const NAMES: &[&str] = &[
    "code",
    "name",
    "width",
    "w",
    "prec",
    "len",
    "items",
    "x",
    "y",
    "path",
    "kind",
    "detail",
    "value",
    "count",
    "flag",
    "offset",
    "id",
    "_reason",
    "__x",
    "_y",
    "__display_code",
    "__field_x",
    "__display__x",
    "formatter",
    "__formatter",
    "f",
    "request",
    "transparent",
    "self_",
    "_0",
    "r#type",
    "r#match",
    "r#fn",
    "Upper",
    "camelCase",
    "async",
    "await",
    "dyn",
    "try",
    "gen",
    "r#struct",
];

/// rustc's snake case: no capitals, no `__` inside the name.
fn is_snake(name: &str) -> bool {
    let bare = name.trim_start_matches("r#").trim_matches('_');
    !bare.chars().any(|c| c.is_ascii_uppercase()) && !bare.contains("__")
}

impl ItemGen<'_> {
    fn item(&mut self) -> Item {
        let context = *self.rng.pick(Context::ALL);
        let is_enum = self.rng.chance(45);
        self.defaulted = !is_enum
            && self.krate.lints == Lints::ForbidDeprecated
            && (context != Context::MacroShell || GENERATE.deprecated_in_macro_shell_under_forbid)
            && self.rng.chance(50);
        if self.defaulted {
            self.stats.add("item: deprecated fields, built by Default");
        }
        let name = format!("G{}", self.id);
        let mut containers = Vec::new();
        let mut enum_attr = EnumAttr::None;
        if is_enum {
            enum_attr = match self.rng.below(20) {
                0..=4 => {
                    // Now and then it shows a field every variant that
                    // inherits it has (first, by name); else tuple variants
                    // inherit it too, and no number may name a positional
                    // argument there.
                    let shared = self.rng.chance(40).then(|| {
                        let (name, kind) = *self.rng.pick(&[
                            ("code", Kind::U32),
                            ("detail", Kind::Code),
                            ("count", Kind::Usize),
                        ]);
                        self.stats.add("enum: its own message shows a field of the variants");
                        (name.to_string(), kind)
                    });
                    let fields: Vec<MsgField> = shared
                        .iter()
                        .map(|(name, kind)| MsgField {
                            placeholder: Some(name.clone()),
                            shorthand: format!(".{name}"),
                            kind: *kind,
                            traits: kind.traits(),
                            generic: false,
                        })
                        .collect();
                    let m = message::generate(
                        self.rng,
                        self.stats,
                        &fields,
                        shared.is_none(),
                        self.krate.lints,
                    );
                    self.shared = shared;
                    if self.krate.lints.forbids_style()
                        && !GENERATE.shadowing_arguments_under_forbid
                    {
                        self.reserved = m.names.clone();
                    }
                    self.stats.add("enum: its own message");
                    EnumAttr::Message(m)
                }
                5 => {
                    self.stats.add("enum: transparent");
                    EnumAttr::Transparent
                }
                6 if context != Context::MacroShell => {
                    self.stats.add("enum: fmt = path");
                    let f = format!("show_{}", self.id);
                    EnumAttr::Fmt(self.fmt_path(&f, context), f)
                }
                _ => EnumAttr::None,
            };
            let variants = 1 + self.rng.below(4);
            for v in 0..variants {
                // The enum's attribute serves one variant at least, else
                // its `fmt` function would be dead code.
                let inherit = if v + 1 == variants
                    && !containers.iter().any(|c: &Container| matches!(c.shown, Shown::Inherited))
                {
                    Inherit::Always
                } else {
                    Inherit::Maybe
                };
                let c = self.container(
                    Some(format!("{}{v}", ["Alpha", "Beta", "Read", "Io"][v % 4])),
                    &enum_attr,
                    inherit,
                    context,
                );
                containers.push(c);
            }
        } else {
            containers.push(self.container(None, &EnumAttr::None, Inherit::Maybe, context));
        }
        self.stats.add(if is_enum { "item: enum" } else { "item: struct" });
        self.render(context, &name, is_enum, &enum_attr, &containers)
    }

    fn fmt_path(&mut self, f: &str, context: Context) -> String {
        match context {
            // `self::` is needless where nothing shadows the function.
            Context::Root | Context::Module | Context::Shadowing | Context::MacroTokens
                if !self.krate.lints.forbids_style() && self.rng.chance(40) =>
            {
                format!("self::{f}")
            }
            _ => f.to_string(),
        }
    }

    fn field_name(&mut self, taken: &[String]) -> String {
        for _ in 0..50 {
            let mut name = self.rng.pick(NAMES).to_string();
            let edition = self.krate.edition;
            let keyword = matches!(name.as_str(), "async" | "await" | "dyn" | "try")
                && edition >= 2018
                || name == "gen" && edition >= 2024;
            if keyword {
                name = format!("r#{name}");
            } else if matches!(name.as_str(), "async" | "await" | "dyn" | "try")
                && !GENERATE.keywords_of_later_editions_in_2015
            {
                continue;
            }
            if (name.starts_with("__display") || name.starts_with("__field"))
                && !GENERATE.fields_named_like_locals
            {
                continue;
            }
            if name.starts_with('_')
                && self.krate.lints.forbids_style()
                && !GENERATE.underscore_fields_under_forbid
            {
                continue;
            }
            if !is_snake(&name) && self.krate.lints.forbids_style() {
                continue;
            }
            let bare = name.trim_start_matches("r#");
            if self.reserved.iter().any(|r| r == bare) {
                continue;
            }
            if !taken.iter().any(|t| t.trim_start_matches("r#") == bare) {
                return name;
            }
        }
        format!("extra{}", taken.len())
    }

    fn kind(&mut self, from: &[Kind], context: Context) -> Kind {
        let from = match from {
            _ if !self.defaulted => from,
            f if f == DISPLAY_KINDS => DEFAULT_DISPLAY_KINDS,
            _ => DEFAULT_ERROR_KINDS,
        };
        loop {
            let mut k = *self.rng.pick(from);
            // Beside `use std::io;`, rustc finds the values' `std::io::...`
            // needlessly qualified, and `String` is in the prelude.
            if matches!(k, Kind::QualString | Kind::IoShort | Kind::AllocString)
                && self.krate.lints.forbids_style()
            {
                continue;
            }
            if k == Kind::Owned && context == Context::Shadowing {
                k = Kind::Shadow;
            }
            if k == Kind::IoShort && context == Context::Shadowing {
                k = Kind::ShadowIo;
            }
            // The crate's own `core` has no `fmt`.
            if k == Kind::CoreFmtErr && self.krate.core_lookalike {
                continue;
            }
            if k == Kind::BoxDyn && self.krate.core_lookalike && self.rng.chance(40) {
                k = Kind::CoreIo;
            }
            // The shell takes no generics.
            if matches!(k, Kind::Borrowed | Kind::Array) && context == Context::MacroShell {
                continue;
            }
            return k;
        }
    }

    /// A field of `kind`, made a type parameter now and then.
    fn field(
        &mut self,
        shape: Shape,
        taken: &mut Vec<String>,
        kind: Kind,
        context: Context,
    ) -> Field {
        self.field_of(shape, taken, kind, context, true)
    }

    fn field_of(
        &mut self,
        shape: Shape,
        taken: &mut Vec<String>,
        kind: Kind,
        context: Context,
        generic: bool,
    ) -> Field {
        let name = if shape == Shape::Named { self.field_name(taken) } else { String::new() };
        taken.push(name.clone());
        let mut param = None;
        if generic
            && GENERIC_KINDS.contains(&kind)
            && context != Context::MacroShell
            && self.rng.chance(20)
        {
            let existing = self.params.iter().find(|p| p.1 == kind).map(|p| p.0.clone());
            param = Some(existing.unwrap_or_else(|| {
                let name = ["T", "U", "E", "S", "V", "W", "X"][self.params.len() % 7].to_string();
                let bound = match self.rng.below(6) {
                    0 => ": std::fmt::Debug".to_string(),
                    1 if kind.err() != super::kinds::ErrShape::No => {
                        ": std::error::Error + 'static".to_string()
                    }
                    _ => String::new(),
                };
                if !bound.is_empty() {
                    self.stats.add("generics: a bound written on the parameter");
                }
                self.params.push((name.clone(), kind, bound));
                self.stats.add("generics: type parameter");
                name
            }));
        }
        // Under forbid(deprecated) only a type built by `Default` has
        // deprecated fields, and only fields the checks need not read.
        let deprecated = match self.krate.lints {
            Lints::Forbid => false,
            Lints::ForbidDeprecated => {
                self.defaulted && kind.err() == super::kinds::ErrShape::No && self.rng.chance(40)
            }
            _ => self.rng.chance(4),
        };
        if deprecated {
            self.stats.add("attr: #[deprecated] field");
        }
        Field {
            name,
            kind,
            param,
            source: false,
            from: false,
            backtrace: false,
            location: false,
            others_default: false,
            filled_by_default: false,
            deprecated,
        }
    }

    /// A `From` type not yet taken by the item.
    fn free_from(&mut self, k: Kind) -> bool {
        let canonical = match k.converted_type() {
            "core::io::Error" => "Box<dyn std::error::Error + Send + Sync>",
            "io::Error" | "::std::io::Error" => "std::io::Error",
            "core::fmt::Error" => "std::fmt::Error",
            t => t,
        };
        if self.generic_from || self.from_types.contains(&canonical) {
            return false;
        }
        self.from_types.push(canonical);
        true
    }

    fn container(
        &mut self,
        variant: Option<String>,
        inherit: &EnumAttr,
        how: Inherit,
        context: Context,
    ) -> Container {
        let inherits =
            !matches!(inherit, EnumAttr::None) && (how == Inherit::Always || self.rng.chance(50));
        let mut shape = match self.rng.below(10) {
            0..=4 => Shape::Named,
            5..=8 => Shape::Tuple,
            _ => Shape::Unit,
        };
        let mut role = match self.rng.below(20) {
            0..=7 => Role::Plain,
            8..=12 => Role::Source,
            13..=16 => Role::From,
            _ => Role::Transparent,
        };
        if inherits {
            match inherit {
                EnumAttr::Transparent => role = Role::Transparent,
                EnumAttr::Fmt(..) => {
                    role = Role::Plain;
                    shape = Shape::Unit;
                }
                _ if role == Role::Transparent => role = Role::Plain,
                _ => {}
            }
            if self.shared.is_some() {
                shape = Shape::Named;
                if role == Role::From {
                    role = Role::Source;
                }
            }
        }
        if self.defaulted {
            // No backtrace, `From` or forwarding beside `Default`.
            role = if role == Role::Source { Role::Source } else { Role::Plain };
            if shape == Shape::Unit {
                shape = Shape::Named;
            }
        }
        if shape == Shape::Unit && role != Role::Plain {
            shape = Shape::Named;
        }
        let mut taken = Vec::new();
        let mut fields = Vec::new();
        let shared = if inherits { self.shared.clone() } else { None };
        if let Some((name, _)) = &shared {
            taken.push(name.clone());
        }
        match role {
            Role::Plain | Role::Source if shape != Shape::Unit => {
                for _ in 0..self.rng.below(4) {
                    let k = self.kind(DISPLAY_KINDS, context);
                    fields.push(self.field(shape, &mut taken, k, context));
                }
                // A count a message may take by the field's name.
                if shape == Shape::Named && self.rng.chance(30) {
                    fields.push(self.field(shape, &mut taken, Kind::Usize, context));
                }
                if role == Role::Source {
                    let k = self.kind(ERROR_KINDS, context);
                    let mut f = self.field(shape, &mut taken, k, context);
                    if shape == Shape::Named
                        && self.rng.chance(35)
                        && !taken.iter().any(|t| t == "source")
                    {
                        f.name = "source".to_string();
                        self.stats.add("source: a field named `source`");
                    } else {
                        f.source = true;
                        self.stats.add("attr: #[source]");
                    }
                    if self.rng.chance(10) {
                        f.backtrace = true;
                        self.stats.add("attr: #[backtrace] on the source");
                    }
                    let at = self.rng.below(fields.len() + 1);
                    fields.insert(at, f);
                }
                if self.rng.chance(12) && !self.defaulted {
                    self.backtrace_field(shape, &mut taken, &mut fields, context);
                }
            }
            Role::From => {
                let mut k = self.kind(ERROR_KINDS, context);
                let mut tries = 0;
                while !self.free_from(k) && tries < 20 {
                    k = self.kind(ERROR_KINDS, context);
                    tries += 1;
                }
                if tries == 20 {
                    role = Role::Source;
                }
                // `From<E>` for a parameter `E` conflicts with any other
                // `From` of the item.
                let generic = role == Role::From && self.from_types.len() == 1;
                let mut f = self.field_of(shape, &mut taken, k, context, generic);
                if role == Role::From {
                    if f.param.is_some() {
                        self.generic_from = true;
                    }
                    f.from = true;
                    self.stats.add("attr: #[from]");
                } else {
                    f.source = true;
                }
                fields.push(f);
                if self.rng.chance(25) {
                    self.backtrace_field(shape, &mut taken, &mut fields, context);
                }
            }
            Role::Transparent => {
                let kinds: Vec<Kind> = ERROR_KINDS
                    .iter()
                    .copied()
                    .filter(|k| k.err() != super::kinds::ErrShape::Opt)
                    .collect();
                let k = self.kind(&kinds, context);
                let mut f = self.field(shape, &mut taken, k, context);
                if self.rng.chance(40) && f.param.is_none() && self.free_from(k) {
                    f.from = true;
                    self.stats.add("attr: #[from] on a transparent field");
                }
                fields.push(f);
            }
            _ => {}
        }
        // A type built by `Default` has no `From`, and no location, which
        // has no default.
        if role != Role::Transparent && shape != Shape::Unit && !self.defaulted {
            self.context_fields(shape, &mut taken, &mut fields, context);
        }
        // Last, so that it stays first.
        if let Some((name, kind)) = shared {
            fields.insert(
                0,
                Field {
                    name,
                    kind,
                    param: None,
                    source: false,
                    from: false,
                    backtrace: false,
                    location: false,
                    others_default: false,
                    filled_by_default: false,
                    deprecated: false,
                },
            );
        }
        let shown = if inherits {
            self.stats.add("variant: inherits the enum's attribute");
            Shown::Inherited
        } else if role == Role::Transparent {
            self.stats.add("attr: #[error(transparent)]");
            Shown::Transparent
        } else if variant.is_some() && context != Context::MacroShell && self.rng.chance(15) {
            let f = format!("show_{}_{}", self.id, variant.as_deref().unwrap().to_lowercase());
            self.stats.add("attr: #[error(fmt = path)]");
            Shown::Fmt(self.fmt_path(&f, context), f)
        } else {
            let msg_fields: Vec<MsgField> = fields
                .iter()
                .enumerate()
                .map(|(i, f)| MsgField {
                    placeholder: if shape == Shape::Tuple {
                        Some(i.to_string())
                    } else if f.name.starts_with("r#") {
                        None
                    } else {
                        Some(f.name.clone())
                    },
                    shorthand: if shape == Shape::Tuple {
                        format!(".{i}")
                    } else {
                        format!(".{}", f.name)
                    },
                    kind: f.kind,
                    traits: f.kind.traits(),
                    generic: f.param.is_some(),
                })
                .collect();
            let m = message::generate(
                self.rng,
                self.stats,
                &msg_fields,
                shape == Shape::Tuple,
                self.krate.lints,
            );
            for &i in &m.bounded {
                let p = fields[i].param.clone().unwrap();
                for q in self.params.iter_mut().filter(|q| q.0 == p) {
                    if !q.2.contains("Error") {
                        q.2 = ": std::fmt::Display + std::fmt::Debug".to_string();
                    }
                }
            }
            Shown::Message(m)
        };
        // A parameter shown through a `fmt` function needs `Debug`.
        if matches!(shown, Shown::Fmt(..)) {
            for f in &fields {
                if let Some(p) = &f.param {
                    for q in self.params.iter_mut().filter(|q| &q.0 == p) {
                        if q.2.is_empty() {
                            q.2 = ": std::fmt::Debug".to_string();
                        }
                    }
                }
            }
        }
        // Under forbid(deprecated) the first variant stays, for the checks.
        let first = variant.as_deref().is_some_and(|v| v.ends_with('0'));
        let deprecated = variant.is_some()
            && self.krate.lints != Lints::Forbid
            && !(first && self.krate.lints == Lints::ForbidDeprecated)
            && self.rng.chance(if self.krate.lints == Lints::ForbidDeprecated { 15 } else { 4 });
        if deprecated {
            self.stats.add("attr: #[deprecated] variant");
        }
        self.stats.add(match shape {
            Shape::Named => "shape: named fields",
            Shape::Tuple => "shape: tuple",
            Shape::Unit => "shape: unit",
        });
        Container { variant, shape, fields, shown, deprecated }
    }

    /// Now and then a location field, and, beside a `#[from]`, fields of
    /// context that `#[from(others = default)]` lets stand there. The
    /// choices come from a generator of their own.
    fn context_fields(
        &mut self,
        shape: Shape,
        taken: &mut Vec<String>,
        fields: &mut Vec<Field>,
        context: Context,
    ) {
        let mut side = self.rng.fork();
        let from = fields.iter().position(|f| f.from);
        if let Some(at) = from {
            if side.chance(30) {
                fields[at].others_default = true;
                self.stats.add("attr: #[from(others = default)]");
                for _ in 0..1 + side.below(2) {
                    let mut k = self.kind(DEFAULT_DISPLAY_KINDS, context);
                    if k == Kind::Shadow {
                        k = Kind::U32;
                    }
                    let mut f = self.field_of(shape, taken, k, context, false);
                    f.filled_by_default = true;
                    self.stats.add("from: a field filled by its default");
                    let at = side.below(fields.len() + 1);
                    fields.insert(at, f);
                }
            }
        }
        if side.chance(if from.is_some() { 30 } else { 12 }) {
            // The crate's own `core` has no `panic`.
            let core = !self.krate.core_lookalike && side.chance(30);
            let k = if core { Kind::LocCore } else { Kind::Loc };
            let mut f = self.field_of(shape, taken, k, context, false);
            if side.chance(40) {
                f.location = true;
                self.stats.add("attr: #[location]");
            }
            self.stats.add(if from.is_some() {
                "location: a field beside #[from]"
            } else {
                "location: a field"
            });
            let at = side.below(fields.len() + 1);
            fields.insert(at, f);
        }
    }

    fn backtrace_field(
        &mut self,
        shape: Shape,
        taken: &mut Vec<String>,
        fields: &mut Vec<Field>,
        context: Context,
    ) {
        if fields.iter().any(|f| f.kind.is_backtrace() || f.backtrace) {
            return;
        }
        let k = if self.rng.chance(70) { Kind::Bt } else { Kind::OptBt };
        let mut f = self.field(shape, taken, k, context);
        // An optional backtrace is one only by its attribute; beside a
        // `#[from]` it must be one.
        let from = fields.iter().any(|f| f.from);
        if self.rng.chance(40) || (k == Kind::OptBt && from) {
            f.backtrace = true;
            self.stats.add("attr: #[backtrace]");
        }
        self.stats.add(if k == Kind::Bt {
            "backtrace: Backtrace field"
        } else {
            "backtrace: Option<Backtrace> field"
        });
        fields.push(f);
    }

    // ---- rendering ----

    fn render(
        &mut self,
        context: Context,
        name: &str,
        is_enum: bool,
        enum_attr: &EnumAttr,
        cs: &[Container],
    ) -> Item {
        let id = self.id;
        let mut macros = Vec::new();
        let all = || cs.iter().flat_map(|c| c.fields.iter());
        let lifetime = all().any(|f| f.kind == Kind::Borrowed);
        let uses_io = all().any(|f| f.kind == Kind::IoShort);
        let uses_alloc = all().any(|f| f.kind == Kind::AllocString);
        for f in all() {
            self.stats.add(&format!(
                "field type: {}",
                f.param.as_deref().map_or(f.kind.ty(), |_| "a type parameter")
            ));
        }
        // `{self:?}` needs `Self: Debug`, which the item's parameters give.
        let shows_self = matches!(enum_attr, EnumAttr::Message(m) if m.shows_self)
            || cs.iter().any(|c| matches!(&c.shown, Shown::Message(m) if m.shows_self));
        if shows_self {
            for p in self.params.iter_mut().filter(|p| p.2.is_empty()) {
                p.2 = ": std::fmt::Debug".to_string();
            }
        }
        let array = all().any(|f| f.kind == Kind::Array);
        let (generic_decl, where_clause) = self.generics_decl(lifetime, array);
        let inst = self.generics_inst(lifetime, array);
        let ty = format!("{name}{inst}");
        let deprecated = cs.iter().any(|c| c.deprecated || c.fields.iter().any(|f| f.deprecated));
        let non_snake = cs.iter().any(|c| c.fields.iter().any(|f| !is_snake(&f.name)));

        // The item.
        let mut item = String::new();
        let shell = context == Context::MacroShell;
        let derive = match self.rng.below(4) {
            0 => "#[derive(morvane::Error, Debug)]",
            1 if self.krate.edition >= 2018 => "#[derive(Debug, ::morvane::Error)]",
            _ => "#[derive(Debug, morvane::Error)]",
        };
        if !shell {
            item.push_str(derive);
            item.push('\n');
        }
        match enum_attr {
            EnumAttr::None => {}
            EnumAttr::Message(m) => item.push_str(&format!("#[error({})]\n", m.attr)),
            EnumAttr::Transparent => item.push_str("#[error(transparent)]\n"),
            EnumAttr::Fmt(path, _) => item.push_str(&format!("#[error(fmt = {path})]\n")),
        }
        if non_snake {
            item.push_str("#[allow(non_snake_case)]\n");
        }
        if self.defaulted {
            item.push_str("#[derive(Default)]\n");
        }
        if self.krate.lints == Lints::ForbidDeprecated && cs.iter().any(|c| c.deprecated) {
            // Nothing may build a deprecated variant there.
            item.push_str("#[allow(dead_code)]\n");
        }
        if is_enum {
            item.push_str(&format!("enum {name}{generic_decl}{where_clause} {{\n"));
            for c in cs {
                item.push_str("    ");
                item.push_str(&self.attrs_of(c));
                item.push_str(c.variant.as_deref().unwrap());
                item.push_str(&self.body(c));
                item.push_str(",\n");
            }
            item.push_str("}\n");
        } else {
            let c = &cs[0];
            item.push_str(&self.attrs_of(c));
            // The where clause stands before named fields, after a tuple's.
            match c.shape {
                Shape::Named => item.push_str(&format!(
                    "struct {name}{generic_decl}{where_clause}{}\n",
                    self.body(c)
                )),
                _ => item.push_str(&format!(
                    "struct {name}{generic_decl}{}{where_clause};\n",
                    self.body(c)
                )),
            }
        }
        if shell {
            let mac = if is_enum { "stamp_enum" } else { "stamp_struct" };
            macros.push(mac);
            item = format!("{mac}! {{\n{item}}}\n");
        } else if context == Context::MacroTokens {
            macros.push("stamp_tokens");
            item = format!("stamp_tokens! {{\n{item}}}\n");
        }

        // `fmt` functions beside it.
        let mut fns = String::new();
        if let EnumAttr::Fmt(_, f) = enum_attr {
            fns.push_str(&format!("fn {f}(f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {{\n    f.write_str(\"shown by {f}\")\n}}\n"));
        }
        for c in cs {
            if let Shown::Fmt(_, f) = &c.shown {
                let mut params = String::new();
                let mut body = format!("write!(__f, \"{f}");
                let mut args = String::new();
                for (i, _) in c.fields.iter().enumerate() {
                    params.push_str(&format!("a{i}: &dyn std::fmt::Debug, "));
                    body.push_str(" {:?}");
                    args.push_str(&format!(", a{i}"));
                }
                body.push('"');
                body.push_str(&args);
                body.push(')');
                fns.push_str(&format!(
                    "fn {f}({params}__f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {{\n    {body}\n}}\n"
                ));
            }
        }

        // The check and the runner.
        // Under forbid(deprecated) the checks name nothing deprecated.
        let hidden = self.krate.lints == Lints::ForbidDeprecated;
        let allow = if deprecated && !hidden { "#[allow(deprecated)]\n" } else { "" };
        let mut check = format!("{allow}fn check_{id}(r: &mut Report, v: &{ty}, how: &str, line: u32) -> &'static str {{\n    let _ = line;\n    match v {{\n");
        for c in cs.iter().filter(|c| !(hidden && c.deprecated)) {
            check.push_str(&self.check_arm(name, c, enum_attr));
        }
        if cs.iter().any(|c| hidden && c.deprecated) {
            check.push_str("        _ => \"deprecated\",\n");
        }
        check.push_str("    }\n}\n");
        let mut run = String::new();
        for c in cs.iter().filter(|c| !(hidden && c.deprecated)) {
            run.push_str(&self.run_container(name, &ty, c));
        }
        let (run_fn, call) = match context {
            Context::Function => (String::new(), format!("run_{id}(&mut r);")),
            Context::ConstBlock => (String::new(), format!("<Slot<{id}> as Run>::run(&mut r);")),
            Context::Module | Context::Shadowing => (
                format!(
                    "{allow}pub(super) fn run_{id}(r: &mut Report) {{\n{}{run}}}\n",
                    if context == Context::Shadowing {
                        "    r.display(\"own\", \"built\", \"\", &String(1), \"own1\".to_string());\n"
                    } else {
                        ""
                    }
                ),
                format!("m{id}::run_{id}(&mut r);"),
            ),
            _ => (
                format!("{allow}fn run_{id}(r: &mut Report) {{\n{run}}}\n"),
                format!("run_{id}(&mut r);"),
            ),
        };
        let text = match context {
            Context::Root | Context::MacroTokens | Context::MacroShell => format!("{fns}{item}{check}{run_fn}"),
            Context::Module => format!("mod m{id} {{\nuse super::*;\n{fns}{item}{check}{run_fn}}}\n"),
            Context::Shadowing => format!(
                "mod m{id} {{\nuse super::*;\n#[derive(Debug, Default)]\nstruct String(u32);\n\
                 impl std::fmt::Display for String {{\n    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {{\n        \
                 f.pad(&format!(\"own{{}}\", self.0))\n    }}\n}}\n{io}{fns}{item}{check}{run_fn}}}\n",
                io = if cs.iter().any(|c| c.fields.iter().any(|f| f.kind == Kind::ShadowIo)) {
                    "mod io {\n    pub type Error = super::super::Mid;\n}\n"
                } else {
                    ""
                }
            ),
            Context::Function => format!("{allow}fn run_{id}(r: &mut Report) {{\n{fns}{item}{check}{run}}}\n"),
            Context::ConstBlock => format!(
                "const _: () = {{\n{fns}{item}{check}impl Run for Slot<{id}> {{\n{allow}fn run(r: &mut Report) {{\n{run}}}\n}}\n}};\n"
            ),
        };
        self.stats.add(&format!("context: {}", context.describe()));
        let decl = format!("{fns}{item}");
        Item { id, context, text, decl, call, macros, uses_io, uses_alloc }
    }

    /// The parameters, and a where clause when the bounds go there.
    fn generics_decl(&mut self, lifetime: bool, array: bool) -> (String, String) {
        let mut parts = Vec::new();
        if lifetime {
            parts.push("'a".to_string());
        }
        let in_where = self.rng.chance(35);
        let mut predicates = Vec::new();
        // Only the last parameter may have a default, and not before `N`.
        let default_last = !array && self.rng.chance(20);
        let count = self.params.len();
        for (i, (name, kind, bound)) in self.params.iter().enumerate() {
            let default = if default_last && i + 1 == count {
                self.stats.add("generics: a default on the last parameter");
                format!(" = {}", kind.concrete())
            } else {
                String::new()
            };
            if in_where && !bound.is_empty() {
                parts.push(format!("{name}{default}"));
                predicates.push(format!("{name}{bound}"));
            } else {
                parts.push(format!("{name}{bound}{default}"));
            }
        }
        if array {
            parts.push("const N: usize".to_string());
            self.stats.add("generics: const parameter");
        }
        let decl = if parts.is_empty() { String::new() } else { format!("<{}>", parts.join(", ")) };
        if predicates.is_empty() {
            return (decl, String::new());
        }
        self.stats.add("generics: where clause");
        (decl, format!(" where {}", predicates.join(", ")))
    }

    fn generics_inst(&self, lifetime: bool, array: bool) -> String {
        let mut parts = Vec::new();
        if lifetime {
            parts.push("'static".to_string());
        }
        for (_, kind, _) in &self.params {
            parts.push(kind.concrete().to_string());
        }
        if array {
            parts.push("3".to_string());
        }
        if parts.is_empty() {
            String::new()
        } else {
            format!("<{}>", parts.join(", "))
        }
    }

    fn attrs_of(&self, c: &Container) -> String {
        let mut s = String::new();
        if c.deprecated {
            s.push_str("#[deprecated] ");
        }
        match &c.shown {
            Shown::Message(m) => s.push_str(&format!("#[error({})] ", m.attr)),
            Shown::Transparent => s.push_str("#[error(transparent)] "),
            Shown::Fmt(path, _) => s.push_str(&format!("#[error(fmt = {path})] ")),
            Shown::Inherited => {}
        }
        if c.variant.is_none() && !s.is_empty() {
            s.push('\n');
        }
        s
    }

    fn body(&self, c: &Container) -> String {
        let field = |f: &Field| {
            let mut s = String::new();
            if f.deprecated {
                s.push_str("#[deprecated] ");
            }
            if f.from {
                s.push_str(if f.others_default {
                    "#[from(others = default)] "
                } else {
                    "#[from] "
                });
            }
            if f.location {
                s.push_str("#[location] ");
            }
            if f.source {
                s.push_str("#[source] ");
            }
            if f.backtrace {
                s.push_str("#[backtrace] ");
            }
            if !f.name.is_empty() {
                s.push_str(&f.name);
                s.push_str(": ");
            }
            s.push_str(&f.ty());
            s
        };
        let list: Vec<String> = c.fields.iter().map(field).collect();
        match c.shape {
            Shape::Unit => String::new(),
            Shape::Tuple => format!("({})", list.join(", ")),
            Shape::Named => format!(" {{ {} }}", list.join(", ")),
        }
    }

    /// The path of a container in a pattern or an expression.
    fn path(name: &str, c: &Container) -> String {
        match &c.variant {
            Some(v) => format!("{name}::{v}"),
            None => name.to_string(),
        }
    }

    fn check_arm(&self, name: &str, c: &Container, enum_attr: &EnumAttr) -> String {
        let id = self.id;
        let label = c.variant.clone().unwrap_or_default();
        // The fields the expectations read.
        let mut reads: Vec<usize> = Vec::new();
        let (display, source) = match (&c.shown, enum_attr) {
            (Shown::Message(m), _) | (Shown::Inherited, EnumAttr::Message(m)) => {
                reads.extend(&m.reads);
                (format!("format!({})", m.oracle), None)
            }
            (Shown::Transparent, _) | (Shown::Inherited, EnumAttr::Transparent) => {
                reads.push(0);
                (
                    "format!(\"{}\", f0)".to_string(),
                    Some((
                        c.fields[0].kind.transparent_source("f0"),
                        "std::ptr::null()".to_string(),
                    )),
                )
            }
            (Shown::Fmt(_, f), _) | (Shown::Inherited, EnumAttr::Fmt(_, f)) => {
                let mut args = String::new();
                for i in 0..c.fields.len() {
                    reads.push(i);
                    args.push_str(&format!("f{i}, "));
                }
                (format!("format!(\"{{}}\", Via(|__f: &mut std::fmt::Formatter<'_>| {f}({args}__f)))"), None)
            }
            (Shown::Inherited, EnumAttr::None) => {
                unreachable!("a variant inherits only what the enum has")
            }
        };
        let source_field = c
            .fields
            .iter()
            .position(|f| f.source || f.from || (f.name == "source" && c.shape == Shape::Named));
        let source = source.unwrap_or_else(|| match source_field {
            Some(i) => {
                reads.push(i);
                c.fields[i].kind.source_of(&format!("f{i}"))
            }
            None => ("None".to_string(), "std::ptr::null()".to_string()),
        });
        // With the error-request API: the backtrace a request gets, which is
        // the source's when `#[backtrace]` marks the source, else the
        // container's own (the sources here provide none).
        let mut provided = String::new();
        if self.krate.nightly {
            let marked = c.fields.iter().position(|f| f.backtrace);
            let by_type = c.fields.iter().position(|f| f.kind == Kind::Bt);
            let want = match marked.or(by_type) {
                _ if matches!(c.shown, Shown::Transparent) => "None".to_string(),
                Some(b) if Some(b) == source_field => {
                    format!("({}).and_then(std::error::request_ref::<std::backtrace::Backtrace>).map(addr)", source.0)
                }
                Some(b) => {
                    reads.push(b);
                    if c.fields[b].kind == Kind::OptBt {
                        format!("f{b}.as_ref().map(addr)")
                    } else {
                        format!("Some(addr(f{b}))")
                    }
                }
                None => "None".to_string(),
            };
            provided = format!(
                "            r.backtrace(\"{id}\", how, \"{label}\", \
                 std::error::request_ref::<std::backtrace::Backtrace>(v).map(addr), {want});\n"
            );
        }
        // A deprecated field the check may not name: its `Default`.
        let hidden = self.krate.lints == Lints::ForbidDeprecated;
        let mut defaults = String::new();
        for (i, f) in c.fields.iter().enumerate() {
            if hidden && f.deprecated && reads.contains(&i) {
                defaults.push_str(&format!(
                    "            let f{i}: &{} = &{};\n",
                    f.kind.concrete(),
                    f.kind.default_value()
                ));
            }
        }
        reads.retain(|&i| !(hidden && c.fields[i].deprecated));
        reads.sort_unstable();
        reads.dedup();
        // A location field holds the line of the conversion (`line`, or 0
        // for a value built by hand), and `provide` offers it.
        let mut located = String::new();
        if let Some(l) = c.fields.iter().position(|f| f.kind.is_location()) {
            reads.push(l);
            located = format!("            r.location(\"{id}\", how, \"{label}\", f{l}, line);\n");
            if self.krate.nightly {
                located.push_str(&format!(
                    "            r.provided_location(\"{id}\", how, \"{label}\", \
                     std::error::request_ref::<std::panic::Location<'static>>(v).map(addr), Some(addr(*f{l})));\n"
                ));
            }
        } else if self.krate.nightly {
            located = format!(
                "            r.provided_location(\"{id}\", how, \"{label}\", \
                 std::error::request_ref::<std::panic::Location<'static>>(v).map(addr), None);\n"
            );
        }
        // A conversion gives the fields beside the source their defaults.
        for (j, f) in c.fields.iter().enumerate().filter(|(_, f)| f.filled_by_default) {
            reads.push(j);
            located.push_str(&format!(
                "            if line != 0 {{ r.defaulted(\"{id}\", how, \"{label}\", format!(\"{{:?}}\", f{j}), \
                 format!(\"{{:?}}\", <{} as Default>::default())); }}\n",
                f.kind.concrete()
            ));
        }
        reads.sort_unstable();
        reads.dedup();
        let pattern = match c.shape {
            Shape::Unit => String::new(),
            // Even a `_` names a deprecated field: the braced form leaves
            // it out.
            Shape::Tuple if hidden && c.fields.iter().any(|f| f.deprecated) => {
                let mut parts: Vec<String> = reads.iter().map(|i| format!("{i}: f{i}")).collect();
                parts.push("..".to_string());
                format!(" {{ {} }}", parts.join(", "))
            }
            Shape::Tuple => {
                let parts: Vec<String> = (0..c.fields.len())
                    .map(|i| if reads.contains(&i) { format!("f{i}") } else { "_".to_string() })
                    .collect();
                format!("({})", parts.join(", "))
            }
            Shape::Named => {
                let mut parts: Vec<String> = Vec::new();
                for (i, f) in c.fields.iter().enumerate() {
                    if reads.contains(&i) {
                        parts.push(format!("{}: f{i}", f.name));
                    }
                }
                if parts.len() < c.fields.len() {
                    parts.push("..".to_string());
                }
                format!(" {{ {} }}", parts.join(", "))
            }
        };
        format!(
            "        {}{pattern} => {{\n{defaults}            r.display(\"{id}\", how, \"{label}\", v, {display});\n            \
             r.source(\"{id}\", how, \"{label}\", std::error::Error::source(v), {}, {});\n{provided}{located}            \
             \"{label}\"\n        }}\n",
            Self::path(name, c),
            source.0,
            source.1
        )
    }

    /// Builds the container's value and checks it; then its `From`
    /// conversions, called and through `?`.
    fn run_container(&mut self, name: &str, ty: &str, c: &Container) -> String {
        let id = self.id;
        let path = Self::path(name, c);
        let label = c.variant.clone().unwrap_or_default();
        let values: Vec<String> = c.fields.iter().map(|f| f.kind.value(self.rng)).collect();
        let build = match c.shape {
            Shape::Unit => path.clone(),
            Shape::Tuple => format!("{path}({})", values.join(", ")),
            Shape::Named => {
                let parts: Vec<String> =
                    c.fields.iter().zip(&values).map(|(f, v)| format!("{}: {v}", f.name)).collect();
                format!("{path} {{ {} }}", parts.join(", "))
            }
        };
        let build = if !self.defaulted {
            build
        } else if c.shape == Shape::Named && self.rng.chance(50) {
            // The fields the check may name, and `Default` for the rest.
            let parts: Vec<String> = c
                .fields
                .iter()
                .zip(&values)
                .filter(|(f, _)| !f.deprecated)
                .map(|(f, v)| format!("{}: {v}, ", f.name))
                .collect();
            format!("{path} {{ {}..Default::default() }}", parts.concat())
        } else {
            "Default::default()".to_string()
        };
        let mut s =
            format!("    let v: {ty} = {build};\n    let _ = check_{id}(r, &v, \"built\", 0);\n");
        if let Some(f) = c.fields.iter().find(|f| f.from) {
            let from = f.kind.converted_type();
            let value = f.kind.converted_value(self.rng);
            let again = f.kind.converted_value(self.rng);
            s.push_str(&format!(
                "    let line = line!(); let v = <{ty} as From<{from}>>::from({value});\n    \
                 let got = check_{id}(r, &v, \"From::from\", line);\n    \
                 r.variant(\"{id}\", \"From::from\", got, \"{label}\");\n    \
                 let line = line!() + 2;\n    \
                 let q = || -> Result<(), {ty}> {{\n        Err::<(), {from}>({again})?;\n        Ok(())\n    }};\n    \
                 match q() {{\n        Err(v) => {{\n            let got = check_{id}(r, &v, \"?\", line);\n            \
                 r.variant(\"{id}\", \"?\", got, \"{label}\");\n        }}\n        \
                 Ok(()) => r.variant(\"{id}\", \"?\", \"Ok\", \"{label}\"),\n    }}\n"
            ));
            self.stats.add("checked: From conversion");
        }
        s
    }
}
