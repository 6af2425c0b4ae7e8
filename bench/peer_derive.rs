//! The benchmark's peer: a derive written with syn and quote that writes,
//! token by token, the impls morvane writes for the benchmark's two item
//! shapes (an enum of named, positional, transparent, `#[from]` and unit
//! variants; a generic struct with a message). It covers those shapes only:
//! sources and message fields of types that show and coerce as they are.
//!
//! With the feature `text` it hands its output over as one text, which the
//! compiler lexes, as derives that build their output with `format!` do.
//! With the feature `floor` it writes nothing itself: after syn has parsed
//! the item, one fixed text per item shape (the benchmark writes them into
//! `floor/` from morvane's output for one item of each shape) gets the
//! item's name and is handed over: the least a syn-based derive writing
//! these impls can cost. `BENCH_PEER_DUMP=path` appends each output, as it
//! is handed over, to that file, for the benchmark to compare with
//! morvane's.

extern crate proc_macro;

use proc_macro2::{Delimiter, Group, Ident, Span, TokenStream, TokenTree};
use quote::{format_ident, quote, ToTokens};
use syn::parse::ParseStream;
use syn::{Data, DeriveInput, Fields, LitStr, Type};

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    let input = syn::parse_macro_input!(input as DeriveInput);
    if cfg!(feature = "floor") {
        let text = floor(&input);
        dump(&text);
        return text.parse().unwrap();
    }
    let out = expand(&input);
    if cfg!(feature = "text") {
        let text = out.to_string();
        dump(&text);
        text.parse().unwrap()
    } else {
        dump(&out);
        out.into()
    }
}

fn dump(out: &dyn std::fmt::Display) {
    if let Ok(path) = std::env::var("BENCH_PEER_DUMP") {
        use std::io::Write as _;
        let mut f = std::fs::OpenOptions::new().create(true).append(true).open(path).unwrap();
        writeln!(f, "{}", out).unwrap();
    }
}

/// The item's shape's fixed text, with the item's name put in.
#[cfg(feature = "floor")]
fn floor(input: &DeriveInput) -> String {
    const ENUM: &str = include_str!(concat!(env!("CARGO_MANIFEST_DIR"), "/floor/enum.rs"));
    const STRUCT: &str = include_str!(concat!(env!("CARGO_MANIFEST_DIR"), "/floor/struct.rs"));
    let text = if let Data::Enum(_) = input.data { ENUM } else { STRUCT };
    text.replace("__bench_name__", &input.ident.to_string())
}

#[cfg(not(feature = "floor"))]
fn floor(_: &DeriveInput) -> String {
    unreachable!("built without the feature `floor`")
}

enum Message {
    Text { literal: LitStr, args: TokenStream },
    Transparent,
}

fn message(attrs: &[syn::Attribute]) -> Option<Message> {
    let attr = attrs.iter().find(|a| a.path.is_ident("error"))?;
    Some(
        attr.parse_args_with(|input: ParseStream| {
            if input.peek(syn::Ident) {
                input.parse::<Ident>()?;
                return Ok(Message::Transparent);
            }
            let literal: LitStr = input.parse()?;
            let args: TokenStream = input.parse()?;
            Ok(Message::Text { literal, args })
        })
        .unwrap(),
    )
}

fn has(attrs: &[syn::Attribute], name: &str) -> bool {
    attrs.iter().any(|a| a.path.is_ident(name))
}

struct Field<'a> {
    member: TokenStream, // `path` or `0`
    local: Ident,        // `path` or `_0`
    named: bool,
    ty: &'a Type,
    generic: bool,
    source: bool,
    from: bool,
}

fn fields<'a>(fields: &'a Fields, params: &[Ident]) -> Vec<Field<'a>> {
    fields
        .iter()
        .enumerate()
        .map(|(i, f)| {
            let (member, local, named) = match &f.ident {
                Some(id) => (quote!(#id), id.clone(), true),
                None => {
                    let index = syn::Index::from(i);
                    (quote!(#index), format_ident!("_{}", i), false)
                }
            };
            let generic = matches!(f.ty, Type::Path(ref p)
                if p.path.segments.len() == 1 && params.contains(&p.path.segments[0].ident));
            let from = has(&f.attrs, "from");
            let source = from || has(&f.attrs, "source");
            Field { member, local, named, ty: &f.ty, generic, source, from }
        })
        .collect()
}

fn source_field<'b, 'a>(fields: &'b [Field<'a>]) -> Option<&'b Field<'a>> {
    fields.iter().find(|f| f.source).or_else(|| fields.iter().find(|f| f.local == "source"))
}

/// A message rewritten as morvane rewrites it: placeholders naming fields
/// become locals bound to the fields' bindings.
struct Rewritten {
    literal: LitStr,
    args: TokenStream,
    formatting: bool,
    bindings: Vec<(Ident, Ident)>, // (local, field binding)
    displayed: Vec<usize>,         // fields shown with `{}`
}

fn rewrite(literal: &LitStr, args: &TokenStream, fields: &[Field]) -> Rewritten {
    let value = literal.value();
    let mut out = String::new();
    let mut bindings: Vec<(Ident, Ident)> = Vec::new();
    let mut displayed = Vec::new();
    let mut rest = value.as_str();
    while let Some(open) = rest.find('{') {
        out.push_str(&rest[..open + 1]);
        rest = &rest[open + 1..];
        if let Some(r) = rest.strip_prefix('{') {
            out.push('{');
            rest = r;
            continue;
        }
        let close = rest.find('}').unwrap();
        let (name, spec) = match rest[..close].find(':') {
            Some(c) => (&rest[..c], &rest[c + 1..close]),
            None => (&rest[..close], ""),
        };
        let field = if name.is_empty() {
            None
        } else if let Ok(n) = name.parse::<usize>() {
            fields.get(n).filter(|f| !f.named).map(|f| (n, f))
        } else {
            fields.iter().enumerate().find(|(_, f)| f.named && f.local == name)
        };
        match field {
            Some((index, f)) => {
                let prefix = if spec.is_empty() { "__display" } else { "__field" };
                let local = if f.named {
                    format!("{}_{}", prefix, name)
                } else {
                    format!("{}{}", prefix, index)
                };
                if spec.is_empty() && !displayed.contains(&index) {
                    displayed.push(index);
                }
                out.push_str(&local);
                let local = Ident::new(&local, Span::call_site());
                if !bindings.iter().any(|(l, _)| *l == local) {
                    bindings.push((local, f.local.clone()));
                }
            }
            None => out.push_str(name),
        }
        out.push_str(&rest[close - spec.len() - usize::from(!spec.is_empty())..close + 1]);
        rest = &rest[close + 1..];
    }
    out.push_str(rest);
    let args = shorthands(args.clone());
    Rewritten {
        literal: if out == value { literal.clone() } else { LitStr::new(&out, literal.span()) },
        formatting: value.contains('{') || value.contains('}') || !args.is_empty(),
        args,
        bindings,
        displayed,
    }
}

/// `.field` after a comma becomes `(field,).0`, morvane's form.
fn shorthands(args: TokenStream) -> TokenStream {
    let tokens: Vec<TokenTree> = args.into_iter().collect();
    let mut out = TokenStream::new();
    let mut i = 0;
    while i < tokens.len() {
        let after_comma = i > 0 && matches!(&tokens[i - 1], TokenTree::Punct(p) if p.as_char() == ',');
        if let (true, TokenTree::Punct(p), Some(TokenTree::Ident(id))) =
            (after_comma, &tokens[i], tokens.get(i + 1))
        {
            if p.as_char() == '.' {
                let inner = quote!(#id,);
                Group::new(Delimiter::Parenthesis, inner).to_tokens(&mut out);
                quote!(.0).to_tokens(&mut out);
                i += 2;
                continue;
            }
        }
        tokens[i].to_tokens(&mut out);
        i += 1;
    }
    out
}

/// The pattern and body of one message, over the fields it may show.
fn display_arm(m: &Rewritten, fields: &[Field]) -> (TokenStream, TokenStream) {
    let args = &m.args;
    fn mentions(ts: &TokenStream, local: &Ident) -> bool {
        ts.clone().into_iter().any(|t| match &t {
            TokenTree::Ident(i) => i == local,
            TokenTree::Group(g) => mentions(&g.stream(), local),
            _ => false,
        })
    }
    // Per field: the message local it is bound as, whether it is used.
    let mut renamed = vec![None; fields.len()];
    let mut used = vec![false; fields.len()];
    for (i, f) in fields.iter().enumerate() {
        let uses: Vec<usize> = (0..m.bindings.len()).filter(|&b| m.bindings[b].1 == f.local).collect();
        used[i] = !uses.is_empty() || mentions(args, &f.local);
        if uses.len() == 1 && !mentions(args, &f.local) {
            renamed[i] = Some(uses[0]);
        }
    }
    let in_pattern: Vec<bool> =
        (0..m.bindings.len()).map(|b| renamed.iter().any(|r| *r == Some(b))).collect();
    let pattern = if fields.is_empty() {
        quote!({})
    } else if renamed.iter().all(Option::is_none) && used.iter().all(|u| *u) {
        let locals = fields.iter().map(|f| &f.local);
        if fields[0].named {
            quote!({ #(#locals),* })
        } else {
            quote!(( #(#locals),* ))
        }
    } else {
        let parts = fields.iter().zip(&renamed).zip(&used).map(|((f, r), u)| {
            let local = match r {
                Some(b) => &m.bindings[*b].0,
                None => &f.local,
            };
            let member = &f.member;
            if f.named && (r.is_some() || !u) {
                quote!(#member: #local)
            } else {
                quote!(#local)
            }
        });
        if fields[0].named {
            quote!({ #(#parts),* })
        } else {
            quote!(( #(#parts),* ))
        }
    };
    let literal = &m.literal;
    let write = if m.formatting {
        quote!(::core::write!(__formatter, #literal #args))
    } else {
        quote!(__formatter.write_str(#literal))
    };
    let matched: Vec<&(Ident, Ident)> =
        m.bindings.iter().zip(&in_pattern).filter(|(_, p)| !**p).map(|(b, _)| b).collect();
    let body = if matched.is_empty() {
        write
    } else {
        let values = matched.iter().map(|(_, v)| v);
        let locals = matched.iter().map(|(l, _)| l);
        quote!(match (#(#values,)*) { (#(#locals,)*) => #write })
    };
    (pattern, body)
}

fn expand(input: &DeriveInput) -> TokenStream {
    let name = &input.ident;
    let params: Vec<Ident> = input.generics.type_params().map(|p| p.ident.clone()).collect();
    let (impl_generics, type_generics, where_clause) = input.generics.split_for_impl();
    let generic = !params.is_empty();
    let self_bounds = if generic {
        quote!(where Self: ::core::fmt::Debug + ::core::fmt::Display)
    } else {
        quote!()
    };
    match &input.data {
        Data::Struct(data) => {
            let fields = fields(&data.fields, &params);
            let error = quote! {
                #[automatically_derived]
                impl #impl_generics ::morvane::__private17::Error for #name #type_generics
                    #self_bounds {}
            };
            let Some(Message::Text { literal, args }) = message(&input.attrs) else {
                return error;
            };
            let m = rewrite(&literal, &args, &fields);
            let (pattern, body) = display_arm(&m, &fields);
            let bounds: Vec<&Type> =
                m.displayed.iter().filter(|&&i| fields[i].generic).map(|&i| fields[i].ty).collect();
            let display_where = if bounds.is_empty() {
                quote!(#where_clause)
            } else {
                quote!(where #(#bounds: ::core::fmt::Display),*)
            };
            quote! {
                #error
                #[automatically_derived]
                impl #impl_generics ::core::fmt::Display for #name #type_generics #display_where {
                    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
                        let Self #pattern = self;
                        #body
                    }
                }
            }
        }
        Data::Enum(data) => {
            let variants: Vec<(&syn::Variant, Vec<Field>, Option<Message>)> = data
                .variants
                .iter()
                .map(|v| (v, fields(&v.fields, &params), message(&v.attrs)))
                .collect();
            let mut source_arms = Vec::new();
            let mut none = Vec::new();
            let mut display_arms = Vec::new();
            let mut froms = Vec::new();
            for (v, fields, message) in &variants {
                let variant = &v.ident;
                match message {
                    Some(Message::Transparent) => {
                        let member = &fields[0].member;
                        source_arms.push(quote! {
                            #name::#variant { #member: transparent } => transparent.dyn_source(),
                        });
                        let local = &fields[0].local;
                        display_arms.push(quote! {
                            #name::#variant(#local) => ::core::fmt::Display::fmt(#local, __formatter),
                        });
                    }
                    Some(Message::Text { literal, args }) => {
                        if let Some(s) = source_field(fields) {
                            let member = &s.member;
                            source_arms.push(quote! {
                                #name::#variant { #member: source, .. } =>
                                    ::core::option::Option::Some(source.dyn_error()),
                            });
                        } else {
                            none.push(quote!(#name::#variant { .. }));
                        }
                        let m = rewrite(literal, args, fields);
                        let (pattern, body) = display_arm(&m, fields);
                        display_arms.push(quote!(#name::#variant #pattern => #body,));
                    }
                    None => {}
                }
                if let Some(f) = fields.iter().find(|f| f.from) {
                    let (member, ty) = (&f.member, f.ty);
                    froms.push(quote! {
                        #[automatically_derived]
                        impl ::core::convert::From<#ty> for #name {
                            fn from(source: #ty) -> Self {
                                #name::#variant { #member: source, }
                            }
                        }
                    });
                }
            }
            let none_arm = if none.is_empty() {
                quote!()
            } else {
                quote!(#(#none)|* => ::core::option::Option::None,)
            };
            quote! {
                #[automatically_derived]
                impl ::morvane::__private17::Error for #name {
                    fn source(&self) -> ::core::option::Option<&(dyn ::morvane::__private17::Error + 'static)> {
                        use ::morvane::__private17::DynError as _;
                        match self { #(#source_arms)* #none_arm }
                    }
                }
                #[automatically_derived]
                impl ::core::fmt::Display for #name {
                    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
                        match self { #(#display_arms)* }
                    }
                }
                #(#froms)*
            }
        }
        Data::Union(_) => unreachable!("the benchmark derives no unions"),
    }
}
