// run
// Messages that hold characters a literal may carry only escaped (the
// text-direction controls) keep them escaped when the derive rewrites the
// message, so the crate compiles as `format!` with the same literal does.

#[derive(Debug, morvane::Error)]
#[error("a\u{202E}{code}b")]
pub struct Override {
    code: u8,
}

#[derive(Debug, morvane::Error)]
#[error("\u{202A}\u{202B}\u{202C}\u{202D}{0:?}\u{2066}\u{2067}\u{2068}\u{2069}")]
pub struct Embeddings(&'static str);

#[derive(Debug, morvane::Error)]
#[error("{0} \u{2067}")]
pub enum Inherited {
    Isolate(u16),
    #[error(r"raw {0}")]
    Raw(u16),
}

fn main() {
    let cases = [
        (Override { code: 7 }.to_string(), "a\u{202E}7b"),
        (
            Embeddings("x").to_string(),
            "\u{202A}\u{202B}\u{202C}\u{202D}\"x\"\u{2066}\u{2067}\u{2068}\u{2069}",
        ),
        (Inherited::Isolate(3).to_string(), "3 \u{2067}"),
        (Inherited::Raw(4).to_string(), "raw 4"),
    ];
    for (shown, expected) in cases {
        assert_eq!(shown, format!("{expected}"));
    }
}
