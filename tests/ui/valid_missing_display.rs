// Once any variant (or the enum) has a display attribute, every variant needs
// one; the whole variant, attributes included, is underlined.

#[derive(morvane::Error)]
pub enum Unit {
    #[error("a")]
    A,
    B,
}

#[derive(morvane::Error)]
pub enum Documented {
    /// Has no message.
    #[allow(dead_code)]
    A { code: u8 },
    #[error(fmt = core::fmt::Debug::fmt)]
    B,
}

#[derive(morvane::Error)]
pub enum BesideTransparent {
    #[error(transparent)]
    A(std::io::Error),
    #[error("b")]
    B,
    C(u8, u16),
}

#[repr(u8)]
#[derive(morvane::Error)]
pub enum WithDiscriminant {
    #[error("a")]
    A = 1,
    B = 2,
}
