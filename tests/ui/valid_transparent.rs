// `#[error(transparent)]` forwards to exactly one field, which carries no
// `#[source]` and no `#[error(transparent)]` of its own. A struct's field
// count is reported at the attribute, a variant's over the whole variant.

#[derive(morvane::Error)]
#[error(transparent)]
pub struct TwoFields {
    pub a: std::io::Error,
    pub b: String,
}

#[derive(morvane::Error)]
#[error(transparent)]
pub struct NoFields;

#[derive(morvane::Error)]
#[error(transparent)]
pub struct WithSource(#[source] pub std::io::Error);

#[derive(morvane::Error)]
pub enum VariantTwoFields {
    #[error("a")]
    A(std::io::Error),
    /// Its documentation is part of the variant.
    #[error(transparent)]
    B {
        a: std::io::Error,
        b: String,
    },
}

#[derive(morvane::Error)]
#[error(transparent)]
pub enum InheritedTwoFields {
    A(std::io::Error),
    B(std::io::Error, String),
}

#[derive(morvane::Error)]
pub enum UnitVariant {
    #[error(transparent)]
    A,
}

#[derive(morvane::Error)]
pub enum VariantWithSource {
    #[error(transparent)]
    A(#[source] std::io::Error),
}

#[derive(morvane::Error)]
#[error("s")]
pub struct OnField {
    #[error(transparent)]
    pub a: std::io::Error,
}
