// Sources that are no errors: one E0277 each, at the attribute or field that
// made the field a source, naming the unmet `std::error::Error` bound of the
// field's type in the user's terms and no runtime item. Beside a backtrace
// field too: where `provide` is written, forwarding to such a source adds no
// second error.

#[derive(Debug)]
pub struct Local;

#[derive(Debug, morvane::Error)]
#[error("text")]
pub struct Text {
    #[source]
    pub cause: String,
}

#[derive(Debug, morvane::Error)]
pub enum Converted {
    #[error("number")]
    Number(#[from] i32),
    #[error("boxed")]
    Boxed {
        #[source]
        cause: Box<String>,
    },
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Forward(pub Box<String>);

#[derive(Debug, morvane::Error)]
#[error("local")]
pub struct Mine(#[source] pub Local);

#[derive(Debug, morvane::Error)]
#[error("traced")]
pub struct Traced {
    #[source]
    pub cause: Local,
    pub backtrace: std::backtrace::Backtrace,
}

#[derive(Debug, morvane::Error)]
pub enum TracedKind {
    #[error("optional")]
    Optional {
        source: Option<u8>,
        backtrace: std::backtrace::Backtrace,
    },
    #[error("both")]
    Both(#[source] #[backtrace] String),
}
