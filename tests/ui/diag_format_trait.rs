// An unknown format trait in a message that names fields: one error, on the
// message, in the formatting macro's words. In a message the derive leaves
// as written, the macro itself points at the trait.

#[derive(Debug, morvane::Error)]
#[error("code {code:q}")]
pub struct Coded {
    pub code: u8,
}

#[derive(Debug, morvane::Error)]
pub enum Escaped {
    #[error("\t{0} {1:>8.2Z}")]
    A(u8, f32),
}

#[derive(Debug, morvane::Error)]
#[error("code {:q}", 7)]
pub struct AsWritten;
