// A repeated attribute is reported over the whole second attribute.

#[derive(morvane::Error)]
pub struct DupSource {
    #[source] #[source]
    pub a: std::io::Error,
}

#[derive(morvane::Error)]
pub struct DupBacktrace {
    #[backtrace] #[backtrace]
    pub a: std::io::Error,
}

#[derive(morvane::Error)]
pub struct DupFrom {
    #[from] #[from]
    pub a: std::io::Error,
}

#[derive(morvane::Error)]
#[error("a")] #[error("b")]
pub struct DupMessage;

#[derive(morvane::Error)]
#[error(transparent)] #[error(transparent)]
pub struct DupTransparent(pub std::io::Error);

#[derive(morvane::Error)]
pub enum DupFmt {
    #[error(fmt = f)] #[error(fmt = g)]
    A,
}

// The second message's arguments are read before the duplicate test.
#[derive(morvane::Error)]
#[error("a")] #[error("b {}", .0u8)]
pub struct DupMessageBadArgument(pub u8);
