// #[source] and #[backtrace] take no arguments. The form is checked before
// the duplicate test, so a second #[source] written with a list reports its
// form.

#[derive(morvane::Error)]
pub struct SourceList {
    #[source(x)]
    pub a: std::io::Error,
}

#[derive(morvane::Error)]
pub struct SourceValue {
    #[source = 1]
    pub a: std::io::Error,
}

#[derive(morvane::Error)]
pub struct BacktraceList {
    #[backtrace(x)]
    pub a: std::io::Error,
}

#[derive(morvane::Error)]
pub struct BacktraceValue {
    #[backtrace = 1]
    pub a: std::io::Error,
}

#[derive(morvane::Error)]
pub struct SourceThenSourceList {
    #[source] #[source(x)]
    pub a: std::io::Error,
}
