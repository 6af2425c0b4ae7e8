// A `From` conversion fills the source and at most one backtrace; any other
// field is reported at the `#[from]` attribute.

#[derive(morvane::Error)]
#[error("s")]
pub struct BesideString {
    #[from]
    pub source: std::io::Error,
    pub context: String,
}

#[derive(morvane::Error)]
pub enum BesideTwo {
    #[error("a")]
    A(#[from] std::io::Error, #[backtrace] std::backtrace::Backtrace, u8),
}

#[derive(morvane::Error)]
#[error("s")]
pub struct TwoBacktraces {
    #[from]
    pub source: std::io::Error,
    pub first: std::backtrace::Backtrace,
    pub second: std::backtrace::Backtrace,
}
