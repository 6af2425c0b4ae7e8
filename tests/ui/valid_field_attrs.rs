// Rules across the fields of one struct or variant: one field of each role,
// `#[from]` only on the source, and no display attribute on a field.

#[derive(morvane::Error)]
#[error("s")]
pub struct DupFrom {
    #[from]
    pub a: std::io::Error,
    #[from]
    pub b: std::fmt::Error,
}

#[derive(morvane::Error)]
pub enum DupSource {
    #[error("a")]
    A(#[source] std::io::Error, #[source] std::fmt::Error),
}

#[derive(morvane::Error)]
#[error("s")]
pub struct DupBacktrace {
    #[backtrace]
    pub a: std::backtrace::Backtrace,
    #[backtrace]
    pub b: std::backtrace::Backtrace,
}

#[derive(morvane::Error)]
#[error("s")]
pub struct FromNotOnSource {
    #[source]
    pub a: std::io::Error,
    #[from]
    pub b: std::fmt::Error,
}

#[derive(morvane::Error)]
#[error("s")]
pub struct MessageOnField {
    #[error("field")]
    pub a: u8,
}

#[derive(morvane::Error)]
pub enum FmtOnField {
    #[error("a")]
    A(#[error(fmt = core::fmt::Debug::fmt)] u8),
}
