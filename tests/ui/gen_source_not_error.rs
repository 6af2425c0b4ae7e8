// A source that is not an error fails to type-check inside the generated
// `source` method; the error must point at the user's tokens that made the
// field a source: its `#[source]` or `#[from]` attribute, or the field's
// name when it is the source by being called `source`.

#[derive(Debug, morvane::Error)]
#[error("marked")]
pub struct Marked {
    #[source]
    pub cause: u8,
}

#[derive(Debug, morvane::Error)]
#[error("by name")]
pub struct ByName {
    pub source: String,
}

#[derive(Debug, morvane::Error)]
#[error("optional")]
pub struct Optional(#[source] Option<Vec<u8>>);

#[derive(Debug, morvane::Error)]
pub enum Variant {
    #[error("converted")]
    Converted(#[from] u16),
    #[error("fine")]
    Fine(#[source] std::io::Error),
}
