// An item that breaks several rules reports only the first one, in a fixed
// order (its own attributes, then the rules across fields, then each field
// alone; an enum's variants one after another).

#[derive(morvane::Error)]
#[from]
#[error(transparent)]
pub struct ContainerFirst {
    #[source]
    pub a: std::io::Error,
    #[source]
    pub b: std::io::Error,
}

#[derive(morvane::Error)]
#[error("s")]
pub struct DuplicateBeforePairing<'a> {
    #[source]
    pub a: &'a std::io::Error,
    #[from]
    pub b: std::fmt::Error,
    #[source]
    pub c: std::io::Error,
}

#[derive(morvane::Error)]
#[error("s")]
pub struct FieldRulesBeforeFieldAlone {
    #[error("a")]
    pub a: std::io::Error,
    #[from]
    pub b: std::fmt::Error,
}

#[derive(morvane::Error)]
pub enum EarlierVariantFirst {
    A,
    #[error("b")]
    B(#[from] std::io::Error, #[from] std::fmt::Error),
}
