// Malformed #[error] attributes: each item reports one error, at the token
// where the attribute's grammar breaks.

#[derive(morvane::Error)]
#[error]
pub struct NoList;

#[derive(morvane::Error)]
#[error = "x"]
pub struct NameValue;

#[derive(morvane::Error)]
#[error()]
pub struct EmptyList;

#[derive(morvane::Error)]
#[error(42)]
pub struct NotAForm;

#[derive(morvane::Error)]
#[error(transparent, x)]
pub struct Leftover(pub std::io::Error);

#[derive(morvane::Error)]
pub enum OnVariant {
    #[error(fmt path)]
    FmtWithoutEq,
}

// Only the first error of an item is reported: the item's own attribute is
// read before the field's.
#[derive(morvane::Error)]
#[error(42)]
pub struct FirstErrorOnly {
    #[source(x)]
    pub a: std::io::Error,
}
