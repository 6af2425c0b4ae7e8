// Field attributes on a struct, an enum or a variant, and display attributes
// that contradict each other, are reported over the whole attribute.

#[derive(morvane::Error)]
#[error("s")]
#[from]
pub struct FromOnStruct(pub std::io::Error);

#[derive(morvane::Error)]
#[source]
#[error("s")]
pub struct SourceOnStruct(pub std::io::Error);

#[derive(morvane::Error)]
#[backtrace]
pub enum BacktraceOnEnum {}

#[derive(morvane::Error)]
pub enum FromOnVariant {
    #[error("a")]
    #[from]
    A(std::io::Error),
}

#[derive(morvane::Error)]
#[error(transparent)]
#[error("s")]
pub struct TransparentAndDisplay(pub std::io::Error);

#[derive(morvane::Error)]
pub enum TransparentAndFmt {
    #[error(fmt = core::fmt::Debug::fmt)]
    #[error(transparent)]
    A(std::io::Error),
}

#[derive(morvane::Error)]
#[error(fmt = core::fmt::Debug::fmt)]
#[error("e {}", 1)]
pub enum FmtAndDisplay {
    A,
}

#[derive(morvane::Error)]
#[error(fmt = core::fmt::Debug::fmt)]
pub struct FmtOnStruct;
