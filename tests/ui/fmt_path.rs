// #[error(fmt = path)]: `=` is required, the value must be a path, and
// nothing may follow it.

#[derive(morvane::Error)]
pub enum NotAPath {
    #[error(fmt = 1)]
    A,
}

#[derive(morvane::Error)]
pub enum NoValue {
    #[error(fmt = )]
    A,
}

#[derive(morvane::Error)]
pub enum NoEq {
    #[error(fmt)]
    A,
}

#[derive(morvane::Error)]
pub enum AfterPath {
    #[error(fmt = a::<u8>::b c)]
    A,
}
