// The editor test's one-line form of a token stream, shared by its two
// proc macros (`include!`d by record.rs and replay.rs; the client reads and
// writes the same form). Tokens are separated by single spaces, in the
// order of a walk that visits a group before its contents:
//
//   G( G[ G{ G_   a group opens (`_`: invisible delimiters)
//   E             the innermost open group closes
//   Iname Rname   an identifier, `R` for a raw one (without its `r#`)
//   PJc PAc       punctuation `c`, joint or alone
//   Ltext         a literal as the compiler writes it, escaped
//
// A literal's `\`, space, line feed, carriage return and tab are written
// `\\`, `\s`, `\n`, `\r` and `\t`. Groups do not nest in the text, so a
// stream of any depth reads and writes without recursion.

include!("escape.rs");

// Appends `stream` to `out` and, for each token tree in walk order (a group
// before its contents), its span to `spans`; each group's open and close
// delimiters' spans go to `delimiters`.
fn write_stream(
    stream: TokenStream,
    out: &mut String,
    spans: &mut Vec<Span>,
    delimiters: &mut Vec<[Span; 2]>,
) {
    let mut stack = vec![stream.into_iter()];
    while let Some(iter) = stack.last_mut() {
        let Some(tree) = iter.next() else {
            stack.pop();
            if !stack.is_empty() {
                out.push_str("E ");
            }
            continue;
        };
        spans.push(tree.span());
        match tree {
            TokenTree::Group(g) => {
                delimiters.push([g.span_open(), g.span_close()]);
                out.push_str(match g.delimiter() {
                    Delimiter::Parenthesis => "G( ",
                    Delimiter::Bracket => "G[ ",
                    Delimiter::Brace => "G{ ",
                    Delimiter::None => "G_ ",
                });
                stack.push(g.stream().into_iter());
            }
            TokenTree::Ident(i) => {
                let text = i.to_string();
                match text.strip_prefix("r#") {
                    Some(name) => {
                        out.push('R');
                        out.push_str(name);
                    }
                    None => {
                        out.push('I');
                        out.push_str(&text);
                    }
                }
                out.push(' ');
            }
            TokenTree::Punct(p) => {
                out.push_str(if p.spacing() == Spacing::Joint { "PJ" } else { "PA" });
                out.push(p.as_char());
                out.push(' ');
            }
            TokenTree::Literal(l) => {
                out.push('L');
                escape_into(&l.to_string(), out);
                out.push(' ');
            }
        }
    }
}
